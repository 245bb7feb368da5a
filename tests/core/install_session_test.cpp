// The install session followed through a recording front end and a scripted job: what a user's
// press and the run's events make the front end show, report and decide, in order.
#include "core/install_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"
#include "utils/registry.h"

using namespace testing_support;

namespace {

// The text of the acknowledge box the cases expect whenever a running product blocks the press,
// and also when removing the old version fails; its line break is part of the expected box text.
constexpr const char* kRunning = "安装程序检测到Vozizur\n正在运行，请退出程序后再安装";
// 2^30 bytes, the floor of the disk-space check: kGiB - 1 free bytes is refused with the
// no-disk-space box, while exactly kGiB lets the run start.
constexpr uint64_t kGiB = 1073741824ull;

// Indents each entry by two spaces and ends it with a newline, so that a failing EXPECT_EQ prints
// both traces one entry per line; comparing joined strings checks order and count at once, and an
// empty list joins to "".
std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "  " + l + "\n";
  return all;
}

// One trace of everything the session did through its front end, its job and analytics.
struct Trace {
  // One sequence shared by the front end, the scripted job and the analytics services, so the
  // order across all three is kept exactly as the session caused it.
  std::vector<std::string> lines;
  void Add(std::string line) { lines.push_back(std::move(line)); }
  // The lines added since `from`.
  std::vector<std::string> Since(size_t from) const { return {lines.begin() + from, lines.end()}; }
  // Whole-line equality, not a prefix match, so the expected line must be spelled out in full.
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Gives the words that appear in "phase ..." trace lines; kNone falls through to the shared "none"
// return.
std::string Name(RunPhase phase) {
  switch (phase) {
    case RunPhase::kUninstall: return "uninstall";
    case RunPhase::kDownload: return "download";
    case RunPhase::kInstall: return "install";
    case RunPhase::kDone: return "done";
    case RunPhase::kNone: break;
  }
  return "none";
}

// The box kind as it appears in "box <kind> <caption> <text>" lines; any value outside the four
// listed reads "?".
std::string Name(BoxKind kind) {
  switch (kind) {
    case BoxKind::kAcknowledge: return "acknowledge";
    case BoxKind::kNotice: return "notice";
    case BoxKind::kRetryDownload: return "retry download";
    case BoxKind::kInstallOrOpen: return "install or open";
  }
  return "?";
}

// The outcome as it appears in "ended ..." lines, which the session reports once per press or run.
std::string Name(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::kInstalled: return "installed";
    case SessionOutcome::kProductRunning: return "product running";
    case SessionOutcome::kInvalidFolder: return "invalid folder";
    case SessionOutcome::kNoDiskSpace: return "no disk space";
    case SessionOutcome::kNoNetwork: return "no network";
    case SessionOutcome::kDownloadFailed: return "download failed";
    case SessionOutcome::kUninstallFailed: return "uninstall failed";
    case SessionOutcome::kSetupFailed: return "setup failed";
  }
  return "?";
}

// The window's side, recorded: hand-overs are queued and delivered by Deliver(), as the window's
// message loop would; boxes are answered from a script (kOk when it runs out).
class RecordingFrontEnd : public InstallFrontEnd {
 public:
  // Holds a reference to the fixture's trace, so the trace must outlive this object, which member
  // order in the fixture ensures.
  explicit RecordingFrontEnd(Trace& trace) : trace_(trace) {}

  // Set by the fixture before SetUp runs; every queued task dereferences it, so nothing may be
  // delivered before it is set.
  InstallSession* session = nullptr;
  // What CurrentPage reports; SelectPage overwrites it, and a test sets kCustomInstall to make the
  // session take the custom page's choices and return there on retry.
  InstallPage page = InstallPage::kQuickInstall;
  // Answers are used front first, one per box; when it runs out every further box gets kOk.
  std::deque<BoxResult> answers;
  CustomChoices custom;
  // Every box shown, kept whole so tests can inspect the download details of the last one, which
  // the trace line does not carry.
  std::vector<SessionBox> boxes;
  // Every progress report, kept so tests can check its phase, bytes and estimated total, which the
  // trace line leaves out.
  std::vector<SessionProgress> progress;

  // Runs what has been queued, including what the delivered calls queue in turn.
  void Deliver() {
    // Takes one task at a time under the lock and runs it after releasing it, so a task that posts
    // more work (a handled event that schedules the next step) neither deadlocks on mutex_ nor
    // waits for a later Deliver; it returns only once the queue is empty.
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  // Waits until a worker has queued something (a generous safety limit, never a measure).
  bool WaitForPost() {
    // A post made before the wait is seen at once, because the predicate is checked first; it also
    // guards against spurious wakeups.
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
  }

  // The event is copied into the task because it may be posted from a worker thread and is only
  // handled later, on the thread that calls Deliver.
  void PostEvent(const InstallerEvent& e) override {
    Queue([this, e] { session->HandleEvent(e); });
  }
  void PostNetworkCheck(uint32_t result) override {
    Queue([this, result] { session->OnNetworkChecked(result); });
  }
  void PostInstall(bool ok) override {
    Queue([this, ok] { session->ProceedToInstall(ok); });
  }
  // The box is recorded before its answer is chosen, so the trace holds it even when the answer
  // ends the run.
  BoxResult ShowBox(const SessionBox& box) override {
    boxes.push_back(box);
    trace_.Add("box " + Name(box.kind) + " " + box.caption + " " + box.text);
    if (answers.empty()) return BoxResult::kOk;
    BoxResult answer = answers.front();
    answers.pop_front();
    return answer;
  }
  InstallPage CurrentPage() override { return page; }
  // Records the page as its enum's number; the traces expect "page 2" once a run starts, "page 3"
  // after success and "page 0" after a failure.
  void SelectPage(InstallPage p) override {
    page = p;
    trace_.Add("page " + std::to_string(int(p)));
  }
  void EnableCustomInstall(bool enabled) override { trace_.Add(enabled ? "button on" : "button off"); }
  void ShowPhase(RunPhase phase, int percent) override {
    trace_.Add("phase " + Name(phase) + " " + std::to_string(percent));
  }
  void ShowProgress(const SessionProgress& p) override {
    progress.push_back(p);
    trace_.Add("progress " + std::to_string(p.percent) + " " + p.text);
  }
  void ShowFinished() override { trace_.Add("finished"); }
  CustomChoices CustomPageChoices() override { return custom; }
  void ScheduleForeground(uint32_t ms) override { trace_.Add("foreground in " + std::to_string(ms)); }
  void ScheduleClose(uint32_t ms) override { trace_.Add("close in " + std::to_string(ms)); }
  // Each field is quoted, so an empty page address or working folder shows as '' and can be told
  // apart from a missing field.
  void LaunchProduct(const LaunchRequest& r) override {
    trace_.Add("launch '" + r.pageUrl + "' '" + r.exePath + "' '" + r.workingFolder + "'");
  }
  void Close() override { trace_.Add("close"); }
  void Ended(SessionOutcome outcome) override { trace_.Add("ended " + Name(outcome)); }

 private:
  // Pushes under the lock and notifies after releasing it; notify_all wakes WaitForPost, whose
  // predicate then sees the queue as not empty.
  void Queue(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  Trace& trace_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// The orchestrator's part, scripted: records what it is given; Emit plays a worker's report.
class ScriptedJob : public InstallJob {
 public:
  // The observer is the callback the session gave to makeJob; Emit calls it directly on the test's
  // thread in place of the job's workers.
  ScriptedJob(Trace& trace, DownloadCallback observer) : trace_(trace), observer_(std::move(observer)) {}

  // What downloadFailureKind reports; a test sets it before playing the failing event, and the
  // session may still replace it, as the full-disk cases show.
  DownloadFailureKind failureKind = DownloadFailureKind::kOther;

  // Records the url, folder, uninstall entry and the two shortcut flags (to_string prints them as
  // 0 or 1), and always succeeds, so no press fails at this step.
  bool Init(std::string url, std::string previousFolder, std::string uninstallEntry, std::string folder, bool dsc,
            bool qsc, bool adminAccount, bool adminToken) override {
    // Kept so that packagePath points into the folder the session chose; the retry test checks
    // that the package there was removed.
    folder_ = folder;
    trace_.Add("job init " + url + " " + folder + " entry='" + uninstallEntry + "' dsc=" + std::to_string(dsc) +
               " qsc=" + std::to_string(qsc));
    return true;
  }
  bool Start() override {
    trace_.Add("job start");
    return true;
  }
  bool CancelDownload() override {
    // With cancels false the call is refused and the session has to leave the run going on.
    trace_.Add(cancels ? "job cancel" : "job cancel refused");
    return cancels;
  }
  bool cancels = true;  // false: the download has just ended when the session asks
  std::string packagePath() const override { return folder_ + "/__Package_Vozizur.exe"; }
  // A fixed 1000 bytes on disk is the basis of the size estimate: at a fraction of 0.25 the
  // expected total is 1000 / 0.25 = 4000.
  int64_t bytesReceived() const override { return 1000; }
  DownloadFailureKind downloadFailureKind() const override { return failureKind; }
  void Emit(int code, double value, const std::string& text) { observer_(code, value, text); }

 private:
  Trace& trace_;
  DownloadCallback observer_;
  std::string folder_;
};

// The AB property of a report, or "-" when the session sent none, so the trace shows both presence
// and value.
std::string Props(const SessionServices::Properties& p) {
  auto it = p.find("AB");
  return it == p.end() ? "-" : it->second;
}

class InstallSessionTest : public ::testing::Test {
 protected:
  // Wires each service to a fixture field, so a test changes the world by setting fields before
  // its first Session() call, and some tests change them again during a run.
  InstallSessionTest() : frontEnd_(trace_) {
    // Loopback port 9; the job is scripted and fetches nothing, so the address only shows up in
    // "job init" lines.
    settings_.downloadUrl = "http://127.0.0.1:9/software/133";
    // Exact-name lookup in running_, so a case lists the process names the session is expected to
    // look for.
    services_.processRunning = [this](const std::string& name) { return running_.count(name) > 0; };
    // The queried path is ignored; std::nullopt stands for free space that cannot be measured,
    // which the checks treat as too little.
    services_.freeBytes = [this](const std::string&) { return freeBytes_; };
    services_.checkNetwork = [this] { return network_; };
    // The clock only moves when Play meets kAdvanceClock, so reported durations are exact:
    // advancing 2500 ms between download start and success is reported as 2.5.
    services_.tickCount = [this] { return tick_; };
    // The session owns the job; job_ is only a raw pointer to the latest one, valid until the
    // session that made it is destroyed.
    services_.makeJob = [this](DownloadCallback observer) {
      auto job = std::make_unique<ScriptedJob>(trace_, std::move(observer));
      job_ = job.get();
      return job;
    };
    // %g prints the elapsed seconds in shortest form, e.g. 0 as "0" and 2.5 as "2.5", as the
    // expected task lines spell them.
    services_.reportTask = [this](const std::string& name, float elapsed, const std::string& reason,
                                  SessionServices::Properties p) {
      char seconds[32];
      std::snprintf(seconds, sizeof(seconds), "%g", elapsed);
      trace_.Add("task " + name + " " + seconds + " '" + reason + "' AB=" + Props(p));
    };
    services_.reportClick = [this](SessionServices::Properties p, const std::string& name) {
      trace_.Add("click " + name + " AB=" + Props(p));
    };
    services_.reportView = [this](SessionServices::Properties p) { trace_.Add("view AB=" + Props(p)); };
  }

  // Makes the session (with the settings and services as the test left them) and sets it up.
  InstallSession& Session() {
    // Made on first use, so settings, services and answers set earlier in the test are in effect;
    // frontEnd_.session is set before SetUp so anything SetUp posts can be delivered.
    if (!session_) {
      session_ = std::make_unique<InstallSession>(frontEnd_, settings_, services_);
      frontEnd_.session = session_.get();
      session_->SetUp();
    }
    return *session_;
  }

  // An installation recorded in the settings store, with its uninstall entry.
  std::string RecordPreviousInstall() {
    // An uninstall entry file plus the stored InstallPath make an existing installation: a later
    // press then hands the job "<folder>/uninst.ep" as its entry, and the startup offer finds it.
    std::string folder = dir_ / "installed";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/uninst.ep", "");
    Utils::WriteRegValue("InstallPath", folder);
    return folder;
  }

  // A run started from the quick page into `folder` and delivered to the progress page.
  void StartRun(const std::string& folder) {
    // The press itself only disables the button and initialises the job; Deliver then runs what it
    // posted (the page change, view report and job start), and the last assertion confirms the job
    // was started.
    ASSERT_TRUE(Session().StartInstall(folder, true, true)) << Join(trace_.lines);
    frontEnd_.Deliver();
    ASSERT_TRUE(trace_.Has("job start")) << Join(trace_.lines);
  }

  // Plays each event as the job's workers would and lets the front end deliver it.
  void Play(const std::vector<InstallerEvent>& events) {
    // Each event is delivered before the next is emitted, so everything one event posts is handled
    // first, in the order the expected traces list.
    for (const InstallerEvent& e : events) {
      // The pseudo-event only moves tick_ and never reaches the job's observer, so it leaves no
      // trace line.
      if (e.code == kAdvanceClock) {
        tick_ += static_cast<uint32_t>(e.value);
        continue;
      }
      job_->Emit(e.code, e.value, e.text);
      frontEnd_.Deliver();
    }
  }

  // A new session on the quick page, with no installation recorded and an empty trace.
  void Restart() {
    // The session is destroyed before the trace is cleared, so anything recorded while it goes is
    // dropped; the stored settings are emptied so the new session finds no installation. running_,
    // freeBytes_ and network_ are not reset, so each case sets them itself.
    session_.reset();
    trace_.lines.clear();
    frontEnd_.page = InstallPage::kQuickInstall;
    frontEnd_.answers.clear();
    Utils::WriteRegValue("InstallPath", "");
    Utils::WriteRegValue("UnInstallEp", "");
  }

  // Reads a stored value, ignoring its type; a missing value leaves the string empty.
  static std::string Setting(const std::string& name) {
    uint32_t type = 0;
    std::string value;
    Utils::ReadRegValue(name, type, value);
    return value;
  }

  // A pseudo-event of the tables: moves the stopwatch's clock on by `value` milliseconds.
  static constexpr int kAdvanceClock = -1;

  // Declared first because the ScopedEnv members below build their values from it; members are
  // initialised in declaration order and destroyed in reverse, so the folder is removed last.
  TempDir dir_;
  // For the fixture's lifetime these variables point into the test folder, so each test starts
  // from its own empty configuration and data places.
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
  ScopedEnv appData_{"APPDATA", dir_ / "roaming"};
  ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
  // Must precede frontEnd_, whose constructor stores a reference to it.
  Trace trace_;
  RecordingFrontEnd frontEnd_;
  SessionSettings settings_;
  SessionServices services_;
  std::set<std::string> running_;
  // 8 GiB, well above the 1 GiB floor, so presses pass the disk check unless a case lowers it.
  std::optional<uint64_t> freeBytes_ = 8 * kGiB;
  // The network result that the network-check test expects to let the run start; failure reports
  // print it in decimal (0x00010000 appears as 65536).
  uint32_t network_ = 0x40;
  uint32_t tick_ = 5000;
  ScriptedJob* job_ = nullptr;
  // Last member, so the session is destroyed first, before the front end and the trace it refers
  // to.
  std::unique_ptr<InstallSession> session_;
};

}  // namespace

// The typed trailing slash is dropped from the folder handed to the job and stored; the folder is
// made during the press itself, before anything is delivered.
TEST_F(InstallSessionTest, APressThatPassesItsChecksStartsTheRunOnTheProgressPage) {
  std::string folder = dir_ / "Apps/Vozizur";
  // Flags false then true come out as dsc=0 and qsc=1 in the job's init line.
  EXPECT_TRUE(Session().StartInstall(folder + "/", false, true));
  EXPECT_EQ(Join(trace_.lines),
            Join({"button off", "job init " + settings_.downloadUrl + " " + folder + " entry='' dsc=0 qsc=1"}));
  EXPECT_TRUE(platform::IsDirectory(folder));
  frontEnd_.Deliver();
  // The first two entries come from the press itself; the rest only happen once the posted work is
  // delivered.
  EXPECT_EQ(Join(trace_.Since(2)), Join({"page 2", "view AB=IN", "job start", "button on"}));
  EXPECT_EQ(Session().installFolder(), folder);
}

// The running-product check comes before the button is disabled, so its cases have no "button
// off"; the old uninstaller's copy closes the installer only when an installation exists, while
// the product running closes it either way.
TEST_F(InstallSessionTest, ChecksRefuseInTheirOrderWithTheirBoxes) {
  std::string previous;
  struct Case {
    std::string name;
    std::set<std::string> running;
    bool previousInstall;
    std::string folder;  // relative to the test's folder
    std::optional<uint64_t> freeBytes;
    std::vector<std::string> trace;
  };
  // Ends in a space because the trace joins caption and text with spaces; the case appends the box
  // text.
  const std::string box2 = "box notice 温馨提示 ";
  const std::string running = std::string("box acknowledge 温馨提示 ") + kRunning;
  const Case cases[] = {
      {"old uninstaller's copy runs",
       {"RodoviZidovuz_un_asa.exe"},
       false,
       "a",
       8 * kGiB,
       {running, "ended product running"}},
      {"old uninstaller's copy runs, installation exists",
       {"RodoviZidovuz_un_asa.exe"},
       true,
       "a",
       8 * kGiB,
       {running, "close", "ended product running"}},
      {"product runs", {"vozizur.exe"}, false, "a", 8 * kGiB, {running, "close", "ended product running"}},
      {"folder with a quote",
       {},
       false,
       "a\"b",
       8 * kGiB,
       {"button off", box2 + "无效路径", "button on", "ended invalid folder"}},
      {"folder below a file",
       {},
       false,
       "file/sub",
       8 * kGiB,
       {"button off", box2 + "无效路径", "button on", "ended invalid folder"}},
      {"one byte less than 1 GiB",
       {},
       false,
       "a",
       kGiB - 1,
       {"button off", box2 + "当前磁盘剩余空间低于1GB，请修改安装路径", "button on", "ended no disk space"}},
      {"free space unknown",
       {},
       false,
       "a",
       std::nullopt,
       {"button off", box2 + "当前磁盘剩余空间低于1GB，请修改安装路径", "button on", "ended no disk space"}},
  };
  // A regular file, so that "file/sub" names a folder below a file and must be refused as invalid.
  WriteFile(dir_ / "file", "");
  for (const Case& c : cases) {
    Restart();
    if (c.previousInstall) RecordPreviousInstall();
    running_ = c.running;
    freeBytes_ = c.freeBytes;
    // Every refused press returns false and reports its outcome at once, and afterwards no run is
    // pending.
    EXPECT_FALSE(Session().StartInstall(dir_ / c.folder, true, true)) << c.name;
    EXPECT_EQ(Join(trace_.lines), Join(c.trace)) << c.name;
    frontEnd_.Deliver();
    EXPECT_FALSE(Session().pending()) << c.name;
  }
}

// The floor is inclusive: exactly kGiB free bytes passes.
TEST_F(InstallSessionTest, ExactlyOneGibibyteFreeIsEnough) {
  freeBytes_ = kGiB;
  StartRun(dir_ / "a");
}

// With the network check on, the press returns before the result is known; the result reaches the
// session through PostNetworkCheck and is decided only when the front end delivers it.
TEST_F(InstallSessionTest, TheNetworkCheckDecidesOnTheFrontEndsThread) {
  settings_.checkNetwork = true;
  const struct {
    uint32_t result;
    std::vector<std::string> after;
  } cases[] = {
      {0x40, {"page 2", "view AB=IN", "job start", "button on"}},
      {0x00010000, {"box notice 温馨提示 当前网络环境较差，请在网络通畅时进行安装", "button on", "ended no network"}},
      {0x00020020, {"box notice 温馨提示 当前网络环境较差，请在网络通畅时进行安装", "button on", "ended no network"}},
  };
  for (const auto& c : cases) {
    Restart();
    network_ = c.result;
    ASSERT_TRUE(Session().StartInstall(dir_ / "a", true, true));
    // Everything from here on is the reaction to the delivered check.
    size_t checked = trace_.lines.size();
    ASSERT_TRUE(frontEnd_.WaitForPost()) << "the check's result never came";
    frontEnd_.Deliver();
    EXPECT_EQ(Join(trace_.Since(checked)), Join(c.after)) << std::hex << c.result;
  }
}

// While the network check or job start is pending a second press is refused, and after the run has
// started repeated ProceedToInstall and OnNetworkChecked calls neither init nor start the job
// again.
TEST_F(InstallSessionTest, PressesAndDuplicateNotificationsWhileARunIsPendingAreIgnored) {
  ASSERT_TRUE(Session().StartInstall(dir_ / "a", true, true));
  EXPECT_FALSE(Session().StartInstall(dir_ / "b", true, true));
  frontEnd_.Deliver();
  Session().ProceedToInstall(true);
  Session().OnNetworkChecked(0);
  EXPECT_FALSE(Session().StartInstall(dir_ / "b", true, true));
  size_t inits = 0, starts = 0;
  for (const std::string& l : trace_.lines) {
    inits += l.starts_with("job init");
    starts += l == "job start";
  }
  EXPECT_EQ(inits, 1u) << Join(trace_.lines);
  EXPECT_EQ(starts, 1u) << Join(trace_.lines);
}

// The reactions to a run's events, from a run started on the quick page.
TEST_F(InstallSessionTest, EventsOfARunBecomeProgressReportsBoxesAndOutcomes) {
  const std::string exe = WriteFile(dir_ / "vozizur.exe", "");
  const std::string url = "http://127.0.0.1:9/start";
  const std::string progress = "progress ";
  const std::string waiting = "，请稍候...";
  struct Case {
    std::string name;
    std::vector<InstallerEvent> events;
    std::vector<std::string> trace;
  };
  // Download fractions become 0–70 on the bar (0.5 shows 35, 1.0 shows 70); with no timer event
  // the finish uses a 3000 ms foreground and a 2147483647 ms close; a launch-mode value of 1.9
  // acts as mode 1; a failure resets the bar to 0 only when it had reached 70; after a minute of
  // download the waiting text changes.
  const Case cases[] = {
      {"a whole run",
       {{1001, 1, ""},
        {1002, 0.5, ""},
        {kAdvanceClock, 2500, ""},
        {1003, 0, "LibCurl"},
        {2001, 0, ""},
        {2002, 0, ""},
        {2003, 0, ""}},
       {"task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0",
        progress + "35 正在安装中:35%" + waiting, "task 大包下载完毕 2.5 '' AB=IN", "phase install 70",
        progress + "74 正在安装中:74%" + waiting, "task 安装成功 0 '' AB=IN", "finished", "page 3",
        "foreground in 3000", "close in 2147483647", "ended installed"}},
      {"more than a minute of download",
       {{1001, 1, ""}, {kAdvanceClock, 60001, ""}, {1002, 0.5, ""}},
       {"task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0",
        progress + "35 正在安装中:35%，请耐心等待..."}},
      {"launch mode 1 starts the product with its page",
       {{3004, 0, url}, {3001, 0, exe}, {3005, 1.9, ""}, {2003, 0, ""}},
       {"task 安装成功 0 '' AB=IN", "finished", "page 3", "launch '" + url + "' '" + exe + "' ''", "foreground in 3000",
        "close in 2147483647", "ended installed"}},
      {"a short page address is not opened",
       {{3004, 0, "http:"}, {3001, 0, exe}, {3005, 1, ""}, {2003, 0, ""}},
       {"task 安装成功 0 '' AB=IN", "finished", "page 3", "launch '' '" + exe + "' ''", "foreground in 3000",
        "close in 2147483647", "ended installed"}},
      {"launch mode 2 waits for the finish button",
       {{3001, 0, exe}, {3005, 2, ""}, {2003, 0, ""}},
       {"task 安装成功 0 '' AB=IN", "finished", "page 3", "foreground in 3000", "close in 2147483647",
        "ended installed"}},
      {"timer delays from the setup program",
       {{3007, 0, ""}, {3008, 5000, ""}, {2003, 0, ""}},
       {"task 安装成功 0 '' AB=IN", "finished", "page 3", "close in 5000", "ended installed"}},
      {"delays beyond the longest timer are held to it",
       {{3007, 1e12, ""}, {3008, -5, ""}, {2003, 0, ""}},
       {"task 安装成功 0 '' AB=IN", "finished", "page 3", "foreground in 2147483647", "ended installed"}},
      {"installation failure with text after the bar reached 70",
       {{1001, 1, ""}, {1002, 1.0, ""}, {2001, 0, ""}, {2004, 1, "磁盘写入失败"}},
       {"task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0",
        progress + "70 正在安装中:70%" + waiting, "phase install 70",
        "task 安装失败原因 0 ':1.code=1；2.msg=磁盘写入失败' AB=IN", "box notice 温馨提示 磁盘写入失败",
        "progress 0 正在安装中:0%，请稍候...", "page 0", "ended setup failed"}},
      {"installation failure without text before the bar reached 70",
       {{1002, 0.5, ""}, {2004, 2, ""}},
       {progress + "35 正在安装中:35%" + waiting, "task 安装失败原因 0 ':1.code=2；2.msg=' AB=IN",
        "box notice 温馨提示 安装失败", "page 0", "ended setup failed"}},
      {"a second result after the first ended the run",
       {{2004, 1, "x"}, {2003, 0, ""}, {1002, 0.5, ""}},
       {"task 安装失败原因 0 ':1.code=1；2.msg=x' AB=IN", "box notice 温馨提示 x", "page 0", "ended setup failed"}},
      {"a message of the setup program", {{3009, 0, "请重启电脑"}}, {"box acknowledge 消息 请重启电脑"}},
      {"a digest notice is a failure reason",
       {{1006, 0, "md5校验失败"}},
       {"task 下载失败原因 0 ':1.code=0；2.msg=md5校验失败' AB=IN"}},
      {"a restarted download reports its start again, the launch once",
       {{1001, 1, ""}, {1005, 0, "LibCurl"}, {1001, 1, ""}},
       {"task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0",
        "task 开始下载大包 0 '' AB=IN", "phase download 0"}},
      {"codes without a reaction", {{1005, 0, ""}, {3002, 0, "/x"}, {5001, 0, ""}, {5003, 0, ""}, {4242, 0, ""}}, {}},
      {"the old version's removal fails",
       {{5002, 0.2, ""}, {5002, 0.4, ""}, {5004, 0, "文件被占用"}},
       {"phase uninstall 0", std::string("box acknowledge 温馨提示 ") + kRunning, "page 0", "ended uninstall failed"}},
      {"a failure line after the old version's success",
       {{5003, 0, ""}, {5005, 0, "late"}, {1001, 1, ""}},
       {"task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0"}},
      {"a late progress line of the old version does not take the download back to its phase",
       {{5002, 0.5, ""}, {5003, 0, ""}, {1001, 1, ""}, {5002, 0.9, "late"}, {5004, 0, "late"}},
       {"phase uninstall 0", "task 下载器启动 0 '' AB=IN", "task 开始下载大包 0 '' AB=IN", "phase download 0"}},
  };
  // Each case starts a fresh session and run, and compares only what followed the start.
  for (const Case& c : cases) {
    Restart();
    StartRun(dir_ / "a");
    size_t started = trace_.lines.size();
    Play(c.events);
    EXPECT_EQ(Join(trace_.Since(started)), Join(c.trace)) << c.name;
  }
}

// Repeated zero reports still move the bar on, up to 98; the real 0.3 does not take it back, and
// 1.0 takes it to 100.
TEST_F(InstallSessionTest, InstallProgressIsSmoothedSoThatTheBarKeepsMoving) {
  StartRun(dir_ / "a");
  std::vector<int> shown;
  for (double value : {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.3, 1.0}) {
    size_t before = trace_.lines.size();
    Play({{2002, value, ""}});
    ASSERT_EQ(trace_.lines.size(), before + 1);
    // Skips "progress " (9 characters); stoi stops at the space before the text, giving the
    // percent.
    shown.push_back(std::stoi(trace_.lines.back().substr(9)));
  }
  EXPECT_EQ(shown, (std::vector<int>{74, 78, 83, 88, 92, 97, 98, 98, 98, 100}));
}

// Only the first %d and the %% are filled; the other specifiers stay in the shown text as they
// were.
TEST_F(InstallSessionTest, ALayoutsProgressFormatIsFilledAsData) {
  Session().SetProgressTextFormat("%d%% %s %d");
  StartRun(dir_ / "a");
  Play({{1002, 0.5, ""}});
  EXPECT_EQ(trace_.lines.back(), "progress 35 35% %s %d");
}

// The setup program's reported folder wins over the chosen one: the stored InstallPath and
// uninstall entry follow it, and a 32-character DeviceID is written into that folder's set.ini.
TEST_F(InstallSessionTest, SuccessRecordsTheInstallationWhereTheSetupProgramPutIt) {
  std::string folder = dir_ / "a";
  std::string actual = dir_ / "elsewhere";
  std::filesystem::create_directories(actual);
  WriteFile(actual + "/uninst.ep", "");
  StartRun(folder);
  Play({{2001, 0, ""}});
  EXPECT_EQ(platform::IniReadString(folder + "/set.ini", "Install", "AppName", ""), "Vozizur");
  Play({{3000, 0, actual}, {2003, 0, ""}});
  EXPECT_EQ(Setting("InstallPath"), actual);
  EXPECT_EQ(Setting("UnInstallEp"), actual + "/uninst.ep");
  EXPECT_EQ(platform::IniReadString(actual + "/set.ini", "Install", "DeviceID", "").size(), 32u);
}

// The custom folder gets the product folder appended; the kOk answer to the retry box runs the
// checks again with the same choices, shows the custom page and then the progress page, and the
// failed package is removed.
TEST_F(InstallSessionTest, ADownloadFailureOffersARetryWithTheSameChoicesFromTheSamePage) {
  std::string typed = dir_ / "custom";
  std::string folder = typed + "/RodoviZidovuz";
  frontEnd_.page = InstallPage::kCustomInstall;
  frontEnd_.custom = CustomChoices{typed, false, true};
  network_ = 0x00010000;
  ASSERT_TRUE(Session().StartCustomInstall());
  frontEnd_.Deliver();
  Play({{1001, 1, ""}, {1006, 0, "md5校验失败"}});
  size_t before = trace_.lines.size();
  frontEnd_.answers = {BoxResult::kOk};
  Play({{1004, 7, "LibCurl"}});
  std::vector<std::string> after = trace_.Since(before);
  ASSERT_EQ(after.size(), 10u) << Join(after);
  EXPECT_TRUE(
      after[0].starts_with("task 下载失败原因 0 '1.code=7；2.msg=LibCurl；3.缓存磁盘容量=8.00G；4.缓存读写权限=可读；"
                           "5.服务器连接状态code=65536' AB=IN"))
      << after[0];
  // The retry box has an empty caption and text in the trace; its details travel in the box's
  // download fields.
  EXPECT_EQ(after[1], "box retry download  ");
  EXPECT_EQ(after[2], "ended download failed");
  // The retry: checks again, the same folder and boxes, and back to the custom page until it starts.
  EXPECT_EQ(Join({after.begin() + 3, after.end()}),
            Join({"button off", "job init " + settings_.downloadUrl + " " + folder + " entry='' dsc=0 qsc=1", "page 1",
                  "page 2", "view AB=IN", "job start", "button on"}));
  const SessionBox& tip = frontEnd_.boxes.back();
  EXPECT_EQ(tip.download.code, 7);
  EXPECT_EQ(tip.download.engineText, "LibCurl");
  EXPECT_TRUE(tip.download.digestMismatch);
  EXPECT_FALSE(tip.download.diskNearlyFull);
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
}

// The engine decides what stopped the download; only the session sees that the disk is nearly full, and
// a file that could not be written there is a full disk.
TEST_F(InstallSessionTest, ADownloadFailureCarriesTheEnginesKindWithAFullDiskNamed) {
  // Little free space turns kCannotWrite into kNoSpace, but leaves other kinds, such as kTimeout,
  // as the engine gave them.
  const struct {
    DownloadFailureKind engine;
    uint64_t freeBytes;
    DownloadFailureKind shown;
  } cases[] = {
      {DownloadFailureKind::kCannotWrite, 8 * kGiB, DownloadFailureKind::kCannotWrite},
      {DownloadFailureKind::kCannotWrite, 1024, DownloadFailureKind::kNoSpace},
      {DownloadFailureKind::kTimeout, 1024, DownloadFailureKind::kTimeout},
      {DownloadFailureKind::kDigestMismatch, 8 * kGiB, DownloadFailureKind::kDigestMismatch},
  };
  for (const auto& c : cases) {
    Restart();
    // Enough space for the press; it is lowered only after the run has started, for the failure to
    // measure.
    freeBytes_ = 8 * kGiB;
    StartRun(dir_ / "a");
    freeBytes_ = c.freeBytes;
    job_->failureKind = c.engine;
    // kOther declines the retry, so each case ends after one box.
    frontEnd_.answers = {BoxResult::kOther};
    Play({{1001, 1, ""}, {1004, 23, "LibCurl"}});
    ASSERT_FALSE(frontEnd_.boxes.empty());
    EXPECT_EQ(frontEnd_.boxes.back().download.kind, c.shown) << int(c.engine) << " " << c.freeBytes;
  }
}

TEST_F(InstallSessionTest, TheNetworkTipClosedOrDismissedDoesNotRetry) {
  // Restart empties the stored settings, so each case records the same installation again before
  // its run.
  std::string previous = RecordPreviousInstall();
  const struct {
    BoxResult answer;
    std::vector<std::string> after;
  } cases[] = {
      {BoxResult::kClosed, {"ended download failed", "close", "page 0"}},
      {BoxResult::kOther, {"ended download failed", "page 0"}},
  };
  for (const auto& c : cases) {
    Restart();
    RecordPreviousInstall();
    StartRun(previous);
    frontEnd_.answers = {c.answer};
    size_t before = trace_.lines.size();
    Play({{1004, 28, "LibCurl"}});
    std::vector<std::string> after = trace_.Since(before);
    ASSERT_GE(after.size(), 2u);
    // The first two lines (failure report and box) are skipped; kClosed additionally closes the
    // installer.
    EXPECT_EQ(Join({after.begin() + 2, after.end()}), Join(c.after)) << int(c.answer);
  }
}

// From the quick page the retry uses the installation's folder and both shortcuts, even though the
// press gave another folder and no shortcuts.
TEST_F(InstallSessionTest, ARetryFromTheQuickPageTakesTheDefaultFolderAndBothShortcuts) {
  std::string previous = RecordPreviousInstall();
  ASSERT_TRUE(Session().StartInstall(dir_ / "other", false, false));
  frontEnd_.Deliver();
  frontEnd_.answers = {BoxResult::kOk};
  size_t before = trace_.lines.size();
  Play({{1004, 28, "LibCurl"}});
  EXPECT_TRUE(trace_.Has("job init " + settings_.downloadUrl + " " + previous + " entry='" + previous +
                         "/uninst.ep' dsc=1 qsc=1"))
      << Join(trace_.Since(before));
}

// The finish button always reports its click and closes; it starts the product only in launch mode
// 2, since mode 1 already launched it on success.
TEST_F(InstallSessionTest, TheFinishButtonStartsTheProductOnlyInLaunchModeTwo) {
  const std::string exe = WriteFile(dir_ / "vozizur.exe", "");
  const std::string url = "http://127.0.0.1:9/start";
  for (int mode : {0, 1, 2}) {
    Restart();
    StartRun(dir_ / "a");
    Play({{3004, 0, url}, {3001, 0, exe}, {3005, static_cast<double>(mode), ""}, {2003, 0, ""}});
    size_t before = trace_.lines.size();
    Session().OpenProductPressed();
    std::vector<std::string> expected = {"click 立即体验 AB=IN"};
    if (mode == 2) expected.push_back("launch '" + url + "' '" + exe + "' ''");
    expected.push_back("close");
    EXPECT_EQ(Join(trace_.Since(before)), Join(expected)) << "launch mode " << mode;
  }
}

// Reports before the launch report carry IN; the first download start sends the launch report with
// the configured value, and later reports keep it, while the second start sends no second launch
// report.
TEST_F(InstallSessionTest, TheAbPropertyTakesTheConfiguredValueWithTheLaunchReportOfTheFirstDownloadStart) {
  settings_.abValue = "B2";
  Session().ReportClick("立即安装");
  StartRun(dir_ / "a");
  Play({{1001, 1, ""}, {1001, 1, ""}});
  Session().OnLaunchMessage();
  EXPECT_EQ(Join(trace_.lines),
            Join({"click 立即安装 AB=IN", "button off",
                  "job init " + settings_.downloadUrl + " " + dir_ / "a" + " entry='' dsc=1 qsc=1", "page 2",
                  "view AB=IN", "job start", "button on", "task 下载器启动 0 '' AB=B2", "task 开始下载大包 0 '' AB=B2",
                  "phase download 0", "task 开始下载大包 0 '' AB=B2", "phase download 0"}));
  // The launch message, when it comes first, is the launch report; the value then stays as it was.
  Restart();
  // When the launch message comes first it becomes the launch report, so the value stays IN for
  // what follows.
  Session().OnLaunchMessage();
  Session().OnLaunchMessage();
  StartRun(dir_ / "a");
  Play({{1001, 1, ""}});
  EXPECT_EQ(trace_.lines.front(), "task 下载器启动 0 '' AB=IN");
  EXPECT_EQ(trace_.lines[trace_.lines.size() - 2], "task 开始下载大包 0 '' AB=IN");
}

// The offer at startup: kOk installs over the existing folder, kClosed opens the installed product
// with its folder as working folder, and kOther only closes.
TEST_F(InstallSessionTest, AnExistingInstallationIsOfferedAtStartUp) {
  std::string previous = RecordPreviousInstall();
  const std::string prompt = "box install or open  ";
  const struct {
    std::string name;
    bool productRunning;
    BoxResult answer;
    std::vector<std::string> trace;
  } cases[] = {
      {"product runs",
       true,
       BoxResult::kOk,
       {std::string("box acknowledge 温馨提示 ") + kRunning, "close", "ended product running"}},
      {"install the latest version",
       false,
       BoxResult::kOk,
       {prompt, "button off",
        "job init " + settings_.downloadUrl + " " + previous + " entry='" + previous + "/uninst.ep' dsc=1 qsc=1"}},
      {"open the product",
       false,
       BoxResult::kClosed,
       {prompt, "launch '' '" + previous + "/vozizur.exe' '" + previous + "'", "close"}},
      {"its close button", false, BoxResult::kOther, {prompt, "close"}},
  };
  for (const auto& c : cases) {
    Restart();
    RecordPreviousInstall();
    running_ = c.productRunning ? std::set<std::string>{"vozizur.exe"} : std::set<std::string>{};
    frontEnd_.answers = {c.answer};
    Session().OfferExistingInstall();
    EXPECT_EQ(Join(trace_.lines), Join(c.trace)) << c.name;
  }
}

// Another user who can write into the installation folder, or put another folder in its place, could
// replace the package between its check and its run, or the installed program afterwards: such a folder
// is refused like any invalid one. Folders as a user meets them: made by the session, or found.
TEST_F(InstallSessionTest, AFolderThatAnotherUserCouldChangeIsInvalid) {
  const std::string sticky = dir_ / "sticky";  // like /tmp: anyone may add, only an entry's owner may move it
  const std::string open = dir_ / "open";      // anyone may add, move and remove
  std::filesystem::create_directories(sticky);
  std::filesystem::create_directories(open);
  ::chmod(sticky.c_str(), 01777);
  ::chmod(open.c_str(), 0777);
  // Makes a folder and sets its mode, returning its path for the case list.
  auto folder = [](const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  };
  // An access list that lets user 54321 write (version 2; entries of tag, permissions, id).
  auto grantWrite = [](const std::string& path) {
    std::vector<uint32_t> words = {2};
    auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
      words.push_back(static_cast<uint32_t>(tag) | static_cast<uint32_t>(perm) << 16);
      words.push_back(id);
    };
    entry(0x01, 7, 0xFFFFFFFF);  // owner
    entry(0x02, 7, 54321);       // the named user
    entry(0x04, 5, 0xFFFFFFFF);  // owning group
    entry(0x10, 7, 0xFFFFFFFF);  // mask
    entry(0x20, 5, 0xFFFFFFFF);  // others
    return ::setxattr(path.c_str(), "system.posix_acl_access", words.data(), words.size() * 4, 0) == 0;
  };
  struct Case {
    std::string name;
    std::string folder;
    bool accepted;
  };
  // A folder made now in a sticky folder is accepted, but one in a folder anyone may change is
  // refused and never made.
  std::vector<Case> cases = {
      {"ours, made now, in a sticky shared folder", sticky + "/new/Vozizur", true},
      {"ours, 0755, in a sticky shared folder", folder(sticky + "/ours", 0755), true},
      {"ours, writable by our group", folder(sticky + "/group", 0775), false},
      {"ours, writable by everyone", folder(sticky + "/all", 0777), false},
      {"ours, in a folder anyone may change", folder(open + "/ours", 0755), false},
      {"ours, made now, in a folder anyone may change", open + "/new", false},
  };
  // The link's target is the open folder, so a path through it must be judged by where it really
  // leads.
  std::filesystem::create_directory_symlink(open, dir_ / "link");
  cases.push_back({"ours, through a link into a folder anyone may change", folder(dir_ / "link/via", 0755), false});
  std::string listed = folder(sticky + "/listed", 0755);
  // Only added where the file system accepts the access list.
  if (grantWrite(listed))
    cases.push_back({"ours, 0755, with an access list that lets another user write", listed, false});
  for (const Case& c : cases) {
    Restart();
    EXPECT_EQ(Session().StartInstall(c.folder, true, true), c.accepted) << c.name << "\n" << Join(trace_.lines);
    EXPECT_EQ(trace_.Has("box notice 温馨提示 无效路径"), !c.accepted) << c.name;
    frontEnd_.Deliver();
  }
  EXPECT_FALSE(platform::PathExists(open + "/new")) << "a folder was made where another user could change it";
}

// Skipped without a second account; a folder that account made, or a new one inside it, is refused
// and never made.
TEST_F(InstallSessionTest, AFolderMadeByAnotherUserOrInsideTheirsIsInvalid) {
  SecondUser other;
  SKIP_WITHOUT_SECOND_USER(other);
  const std::string shared = dir_ / "shared";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  LetEveryoneEnter(shared);
  // Made first by the other user, as /tmp/RodoviZidovuz by someone who knows the default name.
  ASSERT_EQ(other.Hostile({"make-folder", shared + "/RodoviZidovuz", "777"}), 0);
  ASSERT_EQ(other.Hostile({"make-folder", shared + "/theirs", "755"}), 0);
  ASSERT_EQ(other.Hostile({"make-folder", shared + "/home", "755"}), 0);
  const struct {
    std::string name, folder;
  } cases[] = {
      {"theirs, 0777", shared + "/RodoviZidovuz"},
      {"theirs, 0755", shared + "/theirs"},
      {"ours, made now inside theirs", shared + "/home/Vozizur"},
  };
  for (const auto& c : cases) {
    Restart();
    EXPECT_FALSE(Session().StartInstall(c.folder, true, true)) << c.name;
    EXPECT_TRUE(trace_.Has("box notice 温馨提示 无效路径")) << c.name << "\n" << Join(trace_.lines);
    frontEnd_.Deliver();
  }
  EXPECT_FALSE(platform::PathExists(shared + "/home/Vozizur")) << "a folder was made inside theirs";
}

// "~" is the home folder as a shell reads it, and ".." is resolved on the text before anything is made:
// the folder made, checked, handed to the job and stored is the one the user meant.
TEST_F(InstallSessionTest, ATildeAndDotDotAreResolvedBeforeTheFolderIsMade) {
  const std::string home = dir_ / "home";
  ScopedEnv homeEnv("HOME", home);
  // The test folder's own name, used to climb out with ".." and back in: dir/a/../../<name>/u/dd
  // resolves to dir/u/dd.
  const std::string base = std::filesystem::path(dir_.path()).filename().string();
  const struct {
    std::string typed, folder;
  } cases[] = {
      {"~/apps/Vozizur", home + "/apps/Vozizur"},   {"~", home},
      {"~\\apps\\x\\", home + "/apps/x"},           {dir_.path() + "/a/../../" + base + "/u/dd", dir_ / "u/dd"},
      {dir_.path() + "/b/./c/../d/", dir_ / "b/d"},
  };
  for (const auto& c : cases) {
    Restart();
    ASSERT_TRUE(Session().StartInstall(c.typed, true, true)) << c.typed << "\n" << Join(trace_.lines);
    EXPECT_EQ(Session().installFolder(), c.folder) << c.typed;
    EXPECT_TRUE(platform::IsDirectory(c.folder)) << c.typed;
    frontEnd_.Deliver();
  }
  EXPECT_FALSE(platform::PathExists(dir_ / "a")) << "a level that \"..\" leaves was made";
  EXPECT_FALSE(platform::PathExists(dir_ / "b/c"));
  EXPECT_FALSE(platform::PathExists("~")) << "a folder named \"~\" in the current folder";
  // A name after "~" that no account bears is no folder; nothing is made for it.
  Restart();
  // An unknown account after "~" is refused with the invalid-folder box.
  EXPECT_FALSE(Session().StartInstall("~vozizur-nobody-by-this-name/apps", true, true));
  EXPECT_TRUE(trace_.Has("box notice 温馨提示 无效路径")) << Join(trace_.lines);
  EXPECT_FALSE(platform::PathExists("~vozizur-nobody-by-this-name"));
}

// Backslashes become slashes and a trailing one is dropped before the comparison; the product
// folder is appended unless the text equals the default, so "/" gives "/RodoviZidovuz".
TEST(CustomInstallFolder, AppendsTheProductFolderUnlessTheTextIsTheDefaultFolder) {
  const struct {
    std::string typed, expected;
  } cases[] = {
      {"/opt/RodoviZidovuz", "/opt/RodoviZidovuz"},
      {"/opt/RodoviZidovuz/", "/opt/RodoviZidovuz"},
      {"/data/Apps", "/data/Apps/RodoviZidovuz"},
      {"\\data\\Apps\\", "/data/Apps/RodoviZidovuz"},
      {"/", "/RodoviZidovuz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CustomInstallFolder(c.typed, "/opt/RodoviZidovuz"), c.expected) << c.typed;
  }
}

// Cancelling works only once the download has reported its start; a refusal from the job leaves
// the run pending, and after a granted cancel later events are ignored.
TEST_F(InstallSessionTest, OnlyADownloadingRunCanBeCancelledAndTheJobHasTheLastWord) {
  StartRun(dir_ / "a");
  EXPECT_FALSE(Session().downloading()) << "the download has not reported its start";
  Play({{DL_CODE_START, 1.0, ""}, {DL_CODE_PROGRESS, 0.2, ""}});
  ASSERT_TRUE(Session().downloading());
  job_->cancels = false;
  EXPECT_FALSE(Session().CancelDownload());
  EXPECT_TRUE(Session().pending()) << "the run goes on";
  job_->cancels = true;
  EXPECT_TRUE(Session().CancelDownload());
  EXPECT_FALSE(Session().pending());
  EXPECT_FALSE(Session().downloading());
  // What the ended run's workers still had on the way is ignored.
  size_t cancelled = trace_.lines.size();
  Play({{DL_CODE_SUCCESS, 0.0, "LibCurl"}, {IST_CODE_START, 0.0, ""}, {INSTALL_SUCCESS, 0.0, ""}});
  EXPECT_EQ(Join(trace_.Since(cancelled)), "");
  EXPECT_EQ(std::count(trace_.lines.begin(), trace_.lines.end(), "job cancel refused"), 1);
  EXPECT_EQ(std::count(trace_.lines.begin(), trace_.lines.end(), "job cancel"), 1);

  // Removing the old version or running the setup program: the job is not even asked.
  for (int phase : {UNIST_CODE_PROGRESS, IST_CODE_START}) {
    Restart();
    StartRun(dir_ / "a");
    if (phase == IST_CODE_START) Play({{DL_CODE_START, 1.0, ""}, {DL_CODE_SUCCESS, 0.0, "LibCurl"}});
    Play({{phase, 0.0, ""}});
    EXPECT_FALSE(Session().downloading()) << phase;
    EXPECT_FALSE(Session().CancelDownload()) << phase;
    EXPECT_TRUE(Session().pending()) << phase;
    EXPECT_FALSE(trace_.Has("job cancel")) << phase;
  }
}

// 1000 / 0.01 would be 100000, yet 0 is expected, so small fractions give no estimate.
TEST_F(InstallSessionTest, TheDownloadsSizeIsEstimatedFromTheBytesOnDiskAndTheFraction) {
  // The scripted job holds 1000 bytes on disk; a fraction too small to divide by gives no estimate.
  const struct {
    double fraction;
    int64_t total;
  } cases[] = {{0.25, 4000}, {0.5, 2000}, {1.0, 1000}, {0.01, 0}, {0.0, 0}};
  StartRun(dir_ / "a");
  for (const auto& c : cases) {
    frontEnd_.progress.clear();
    Play({{1002, c.fraction, ""}});
    ASSERT_EQ(frontEnd_.progress.size(), 1u) << c.fraction;
    EXPECT_EQ(frontEnd_.progress[0].phase, RunPhase::kDownload) << c.fraction;
    EXPECT_EQ(frontEnd_.progress[0].bytes, 1000) << c.fraction;
    EXPECT_EQ(frontEnd_.progress[0].total, c.total) << c.fraction;
  }
}

// The flag belongs to the attempt: a restart clears it, so only the second attempt's box reports
// the mismatch.
TEST_F(InstallSessionTest, ADigestMismatchIsToldOnlyForTheAttemptThatHadIt) {
  // The first attempt's mismatch is not carried into the restarted attempt that then fails; the user's
  // retry fails right after its own mismatch.
  StartRun(dir_ / "a");
  frontEnd_.answers = {BoxResult::kOk, BoxResult::kOther};
  Play({{1001, 1, ""}, {1006, 0, "md5校验失败"}, {1001, 1, ""}, {1004, 28, "LibCurl"}});
  ASSERT_EQ(frontEnd_.boxes.size(), 1u);
  EXPECT_FALSE(frontEnd_.boxes[0].download.digestMismatch);
  Play({{1001, 1, ""}, {1006, 0, "md5校验失败"}, {1004, 28, "LibCurl"}});
  ASSERT_EQ(frontEnd_.boxes.size(), 2u);
  EXPECT_TRUE(frontEnd_.boxes[1].download.digestMismatch);
}

// 64 MiB - 1 free bytes counts as nearly full, exactly 64 MiB does not, and an unmeasurable amount
// is not reported as nearly full.
TEST_F(InstallSessionTest, ADownloadFailureSaysWhenTheDiskIsNearlyFull) {
  // Measured when the download fails (the press needed 1 GiB): below 64 MiB the disk is nearly full.
  const uint64_t kMiB = 1048576;
  const struct {
    std::optional<uint64_t> free;
    bool nearlyFull;
  } cases[] = {{10 * kMiB, true}, {64 * kMiB - 1, true}, {64 * kMiB, false}, {8 * kGiB, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    Restart();
    freeBytes_ = 8 * kGiB;
    StartRun(dir_ / "a");
    freeBytes_ = c.free;
    frontEnd_.answers = {BoxResult::kOther};
    size_t before = frontEnd_.boxes.size();
    Play({{1001, 1, ""}, {1004, 28, "LibCurl"}});
    ASSERT_EQ(frontEnd_.boxes.size(), before + 1);
    EXPECT_EQ(frontEnd_.boxes.back().download.diskNearlyFull, c.nearlyFull) << c.free.value_or(0);
  }
}

// With an installation recorded, the failed removal closes the installer after its box and page
// change.
TEST_F(InstallSessionTest, TheOldVersionsRemovalFailingClosesTheInstallerWhenAnInstallationExists) {
  const std::string previous = RecordPreviousInstall();
  StartRun(previous);
  size_t started = trace_.lines.size();
  Play({{5002, 0.2, ""}, {5004, 0, "文件被占用"}});
  EXPECT_EQ(Join(trace_.Since(started)), Join({"phase uninstall 0", std::string("box acknowledge 温馨提示 ") + kRunning,
                                               "page 0", "close", "ended uninstall failed"}));
}

/*
 * Tests UnInstaller's command line, its parsing of the uninstaller's key=value output, and whole
 * runs of scripted child uninstallers. Parse turns a chunk of output into events and returns a
 * result code. Run starts the child and reports each event through the callback given to the
 * constructor. A run always ends with the runner's destruction, so the recorder's events are read
 * only after that.
 */
#include "core/uninstall_runner.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "tests/core/event_recorder.h"
#include "tests/core/scripted_package.h"

using namespace testing_support;

namespace {

// Runs a scripted uninstaller to its end; returns its events.
std::vector<Event> RunUninstaller(const std::string& exe, const std::string& folder, EventRecorder& events,
                                  std::function<void(const Event&)> also = {}) {
  {
    // The optional `also` callback sees each event as it arrives, so a test can react while the
    // child still runs.
    UnInstaller runner(events.Callback(std::move(also)), exe, folder);
    runner.Run();
  }  // waits for the worker and its child
  return events.Events();
}

}  // namespace

// The two flags become -adminact and -authorizationact. The folder follows `_?=` with no quotes
// and its space kept, so "/home/u/My Apps" is copied exactly.
TEST(UnInstallerCommandLine, FolderComesLastAndUnquoted) {
  EXPECT_EQ(UnInstaller::BuildCommandLine("/run/u/RodoviZidovuz_un_asa.exe", "/home/u/My Apps", true, false),
            "/run/u/RodoviZidovuz_un_asa.exe /S -adminact=true -authorizationact=false -console=show"
            " _?=/home/u/My Apps");
}

// Parse returns 0 when no result is seen, 1 for State=Success and 1000 for an error. An Error
// line's value becomes the event text, while State=Fail gets a fixed text instead. Unknown State
// values and other keys add nothing, and a trailing \r is ignored. With Error and then Success in
// one chunk, both events are reported and the result is 1.
TEST(UnInstallerParse, KeysAndResults) {
  struct Case {
    std::string chunk;
    int result;
    std::vector<int> codes;
    std::string lastText;
  };
  const Case cases[] = {
      {"Progress=0.4\n", 0, {UNIST_CODE_PROGRESS}, ""},
      {"Error=locked\n", 1000, {UNIST_CODE_ERROR}, "locked"},
      {"State=Success\r\n", 1, {UNIST_CODE_SUCCESS}, ""},
      {"State=Fail\n", 1000, {UNIST_CODE_ERROR}, "安装包卸载失败"},
      {"State=Other\nInstPath=/x\n", 0, {}, ""},
      {"Error=a\nState=Success\n", 1, {UNIST_CODE_ERROR, UNIST_CODE_SUCCESS}, ""},
  };
  for (const Case& c : cases) {
    EventRecorder events;
    UnInstaller runner(events.Callback(), "/x", "/y");
    EXPECT_EQ(runner.Parse(c.chunk), c.result) << c.chunk;
    EXPECT_EQ(events.Codes(), c.codes) << c.chunk;
    if (!c.codes.empty()) {
      EXPECT_EQ(events.Events().back().text, c.lastText) << c.chunk;
    }
  }
}

// One runner is reused, so each line sets the code page anew. Only the value UTF8, even with
// spaces around it, gives 65001. ACP or a number gives 0.
TEST(UnInstallerParse, OnlyUtf8SelectsUtf8) {
  UnInstaller runner([](int, double, const std::string&) {}, "/x", "/y");
  const std::pair<std::string, unsigned> cases[] = {
      {"Encode=UTF8\n", 65001}, {"Encode=ACP\n", 0}, {"Encode= UTF8 \n", 65001}, {"Encode=936\n", 0}};
  for (const auto& [line, page] : cases) {
    runner.Parse(line);
    EXPECT_EQ(runner.codePage(), page) << line;
  }
}

// The child gives no State line and exits 0. The runner reports its own starting progress of 0.0,
// then the child's 0.5, then a success with value 1.0 after the exit.
TEST(UnInstallerRun, WithoutAResultLineOneSuccessComesAfterTheEnd) {
  TempDir dir;
  EventRecorder events;
  std::string exe = PlaceScriptedChild(dir / "old-uninstaller.exe", "out Progress=0.5\\n\nsleep 100\nexit 0\n");
  auto got = RunUninstaller(exe, dir / "old", events);
  EXPECT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_PROGRESS, UNIST_CODE_SUCCESS}))
      << events.Dump();
  EXPECT_EQ(got[0].value, 0.0);
  EXPECT_EQ(got[1].value, 0.5);
  EXPECT_EQ(got[2].value, 1.0);
}

// The scripts are exit code 4, or a progress line followed by signal 11. Either way the run must
// end with an error of value 3.0 and the fixed text, and report no success.
TEST(UnInstallerRun, WithoutAResultLineANonZeroExitOrASignalIsAFailure) {
  for (const std::string script : {"exit 4\n", "out Progress=0.5\\n\nsignal 11\n"}) {
    TempDir dir;
    EventRecorder events;
    RunUninstaller(PlaceScriptedChild(dir / "u.exe", script), dir / "old", events);
    auto got = events.Events();
    EXPECT_EQ(events.WithCode(UNIST_CODE_SUCCESS).size(), 0u) << script << ": " << events.Dump();
    ASSERT_EQ(got.back().code, UNIST_CODE_ERROR) << script;
    EXPECT_EQ(got.back().value, 3.0);
    EXPECT_EQ(got.back().text, "卸载程序异常退出");
  }
}

// The cases are an Error key split across two reads, a zero byte between lines, and a last line
// with no newline. Each must still give exactly one "locked" error and no success.
TEST(UnInstallerRun, LinesCutByTheReadsAndZeroBytesHideNoResult) {
  const std::string cases[] = {
      "out Progress=" + std::string(1010, '1') + "\\nError=locked\\n\n",  // cut after "Erro" by the first read
      "out Progress=0.5\\n\\x00\\nError=locked\\n\n",
      "out Encode=UTF8\\nError=locked",
  };
  for (const std::string& script : cases) {
    TempDir dir;
    EventRecorder events;
    RunUninstaller(PlaceScriptedChild(dir / "u.exe", script), dir / "old", events);
    EXPECT_EQ(events.WithCode(UNIST_CODE_SUCCESS).size(), 0u) << script.substr(0, 30) << ": " << events.Dump();
    ASSERT_EQ(events.WithCode(UNIST_CODE_ERROR).size(), 1u) << script.substr(0, 30);
    EXPECT_EQ(events.WithCode(UNIST_CODE_ERROR)[0].text, "locked");
  }
}

// After a result line, the runner waits afterResultWait milliseconds for the child (60000 by
// default, 200 here), then ends without it. The release file is written only after the scope, so
// the child outlives the runner.
TEST(UnInstallerRun, AnUninstallerThatDoesNotEndAfterItsResultLineIsLeftBehind) {
  TempDir dir;
  EventRecorder events;
  std::string release = dir / "release";
  std::string exe = PlaceScriptedChild(dir / "u.exe", "out State=Success\\n\nwaitfile " + release + "\n");
  {
    UnInstaller runner(events.Callback(), exe, dir / "old");
    EXPECT_EQ(runner.afterResultWait(), 60000);
    runner.SetAfterResultWait(200);
    runner.Run();
  }  // the worker has ended although the uninstaller still runs
  WriteFile(release, "");
  EXPECT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_SUCCESS})) << events.Dump();
}

// The child ends only after the receiver has seen success, so success must be reported before the
// exit. Its value is 0.0, unlike the 1.0 given after an exit without a result line.
TEST(UnInstallerRun, SuccessLineIsReportedWhileTheUninstallerStillRuns) {
  TempDir dir;
  EventRecorder events;
  std::string release = dir / "release";
  // The uninstaller waits after its success line until the receiver has seen it.
  std::string exe = PlaceScriptedChild(dir / "u.exe", "out State=Success\\n\nwaitfile " + release + "\n");
  RunUninstaller(exe, dir / "old", events, [&](const Event& e) {
    if (e.code == UNIST_CODE_SUCCESS) WriteFile(release, "");
  });
  EXPECT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_SUCCESS})) << events.Dump();
  EXPECT_EQ(events.Events()[1].value, 0.0);
}

// A failure line followed by an ordinary end of the child must not be followed by a success.
TEST(UnInstallerRun, FailuresJustBeforeTheEndAreReportedAndNoSuccessFollows) {
  for (const std::string script : {"out Error=文件被占用\\n\n", "out State=Fail\\n\nexit 0\n"}) {
    TempDir dir;
    EventRecorder events;
    RunUninstaller(PlaceScriptedChild(dir / "u.exe", script), dir / "old", events);
    EXPECT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_ERROR})) << script;
  }
}

// The child records one argument per line. The unquoted folder "old place" therefore arrives as
// the two arguments ".../old" and "place".
TEST(UnInstallerRun, TheFolderWithSpacesArrivesAfterTheSwitchesAsTheLastArguments) {
  TempDir dir;
  EventRecorder events;
  std::string exe = PlaceScriptedChild(dir / "u.exe", "");
  RunUninstaller(exe, dir / "old place", events);
  std::string args = RecordedArguments(exe);
  EXPECT_TRUE(args.ends_with("-console=show\n_?=" + dir.path() + "/old\nplace\n")) << args;
}

TEST(UnInstallerRun, ACopyInATemporaryFolderWithSpacesIsStillStarted) {
  // The copy's path is not quoted on the command line, as the old version's uninstallers expect.
  TempDir dir;
  platform::MakeDirectory(dir / "my temp");
  platform::MakeDirectory(dir / "my temp/sub dir");
  EventRecorder events;
  std::string exe = PlaceScriptedChild(dir / "my temp/sub dir/u.exe", "");
  RunUninstaller(exe, dir / "old", events);
  EXPECT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_SUCCESS})) << events.Dump();
  // The first recorded argument is the whole path of the copy, spaces included.
  EXPECT_TRUE(RecordedArguments(exe).starts_with(exe + "\n/S\n-adminact=")) << RecordedArguments(exe);
}

// A missing executable gives a single failure with value 1.0 and no progress first.
TEST(UnInstallerRun, MissingCopyUnsafeFolderAndOverlongLineFailWithoutRunning) {
  TempDir dir;
  {
    EventRecorder events;
    RunUninstaller(dir / "missing.exe", dir / "old", events);
    ASSERT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_FAIL}));
    EXPECT_EQ(events.Events()[0].value, 1.0);
    EXPECT_EQ(events.Events()[0].text, "可执行卸载文件不存在");
  }
  std::string exe = PlaceScriptedChild(dir / "u.exe", "touch " + dir.path() + "/ran\n");
  // The folders are one with a quote, one with a control byte, and one 1000 characters long. Each
  // gives progress and then a failure with value 2.0, and the child never runs, since the "ran"
  // file never appears.
  for (const std::string& folder : {dir / "q\"uote", dir / "ctl\x01", dir.path() + "/" + std::string(1000, 'z')}) {
    EventRecorder events;
    RunUninstaller(exe, folder, events);
    ASSERT_EQ(events.Codes(), (std::vector<int>{UNIST_CODE_PROGRESS, UNIST_CODE_FAIL})) << folder.substr(0, 50);
    EXPECT_EQ(events.Events()[1].value, 2.0);
    EXPECT_FALSE(platform::PathExists(dir / "ran"));
  }
}

/*
 * Exercises the recording core in two layers: the process-wide Sdk, which checks names and types,
 * builds one JSON line per event or profile change and queues it, and the StagingConsumer beneath
 * it, which holds at most 1024 records, sends them in batches of at most 30 and saves what is left
 * to a staging file. Fixture tests start the Sdk in a fresh temporary directory. They read its
 * queue back by destroying it, since destruction writes the queue to the staging file. Sending
 * tests point the Sdk at a CollectorProcess whose answers they set, while the StagingQueue and
 * StagingFile tests drive a consumer directly with a replaceable sender.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "analytics/core/sdk.h"
#include "analytics/core/transport.h"
#include "collector_process.h"
#include "tests/support/temp_dir.h"

using namespace analytics_core;
using analytics_test::CollectorProcess;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Runs during static initialization, before any test, so no request to the local collector goes
// through a proxy.
const bool kNoProxy = testing_support::ClearProxyVariables();  // the collector is on 127.0.0.1

class RecordingCore : public testing::Test {
 protected:
  // Destroying here also covers a test that stopped at a failed assertion before its own Destroy;
  // several tests below have already destroyed the Sdk by this point.
  void TearDown() override { Sdk::Destroy(); }

  // The default URL names a local port where these tests start no collector, so records only queue
  // up until a flush or destruction.
  void Start(const std::string& url = "http://127.0.0.1:9/sa?project=pc", const std::string& id = "device-1") {
    // The data directory is passed with a trailing slash; the staging file is created in it under
    // StagingConsumer::kStagingFileName, which StagingFile rebuilds.
    ASSERT_TRUE(Sdk::Init(dir.path() + "/", url, id, false));
  }

  std::string StagingFile() const { return dir / StagingConsumer::kStagingFileName; }

  // Ends the Sdk and returns the records its queue held, from the staging file.
  std::vector<std::string> QueuedRecords() {
    Sdk::Destroy();
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(StagingFile()));
    // One record per line, so an empty staging file gives an empty vector.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Tracks events named Numbered carrying n = from..to-1, so later checks can tell order and which
  // records survived by calling NumberOf.
  static void TrackNumbered(int from, int to) {
    for (int i = from; i < to; ++i) {
      PropertiesNode p;
      p.SetInt("n", i);
      Sdk::Track("Numbered", p);
    }
  }

  // Takes the first "n":<digits> in the record and returns -1 when none is present, so a record
  // without the member fails any comparison with a real number.
  static int NumberOf(const std::string& record) {
    std::smatch m;
    std::regex_search(record, m, std::regex("\"n\":(\\d+)"));
    return m.empty() ? -1 : std::stoi(m[1]);
  }

  // Each test gets its own directory, so no staging file carries over between tests.
  TempDir dir;
};

}  // namespace

// Pins the whole shape of a track record: every object's keys appear in sorted order, and the
// properties hold the library's $lib and $lib_version merged with the super property and the
// event's own keys.
TEST_F(RecordingCore, TrackRecordCarriesEveryMemberInKeyOrder) {
  Start();
  PropertiesNode super;
  super.SetString("ov_app_id", "Vozizur.downloader");
  Sdk::RegisterSuperProperties(super);
  PropertiesNode p;
  p.SetString("ov_task_name", "下载器启动");
  p.SetNumber("ov_task_elapsed", 0);
  // Taken before Track, so the record's time must be at least this value.
  int64_t before = NowMillis();
  Sdk::Track("OvEventTask", p);
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 1u);
  std::regex shape(R"(\{"_track_id":(\d{1,9}),"distinct_id":"device-1","event":"OvEventTask",)"
                   R"("lib":\{"\$lib":"cpp","\$lib_method":"code","\$lib_version":"0\.9"\},)"
                   R"("properties":\{"\$lib":"cpp","\$lib_version":"0\.9","ov_app_id":"Vozizur\.downloader",)"
                   R"("ov_task_elapsed":0,"ov_task_name":"下载器启动"\},"time":(\d+),"type":"track"\})");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(records[0], m, shape)) << records[0];
  int64_t time = std::stoll(m[2]);
  EXPECT_GE(time, before);
  // The track id's last four digits copy the event time's last four: for a time of 1700000001234
  // the id ends in 1234.
  EXPECT_EQ(std::stoll(m[1]) % 10000, time % 10000);
}

// MakeTrackId keeps the clock's last four digits and stays non-negative and under 1000000000; with
// now = 5 the id must satisfy id % 10000 == 5.
TEST(RecordId, HasTwoRandomGroupsAndTheClockDigits) {
  for (int64_t now : {int64_t(1700000001234), int64_t(5), int64_t(1700000009999)}) {
    int64_t id = MakeTrackId(now);
    EXPECT_EQ(id % 10000, now % 10000) << now;
    EXPECT_LT(id, 1000000000) << now;
    EXPECT_GE(id, 0);
  }
}

// Valid names stay silent while invalid ones print an error and drop the record: 100 characters
// pass, 101 fail, a leading digit, space or dash fails, and $ or _ may start a name.
TEST_F(RecordingCore, NamesFollowTheVariableNameRule) {
  Start();
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {{"OvEventTask", true},
               {"$SignUp", true},
               {"_x9", true},
               {"9lives", false},
               {"", false},
               {"has space", false},
               {"dash-ed", false},
               {std::string(100, 'a'), true},
               {std::string(101, 'a'), false}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    Sdk::Track(c.name, PropertiesNode());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), c.valid) << c.name << ": " << err;
  }
  testing::internal::CaptureStderr();
  Sdk::Track("9lives", PropertiesNode());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The Event Name need to be a valid variable name.\n");
  testing::internal::CaptureStderr();
  PropertiesNode bad;
  bad.SetInt("bad key", 1);
  Sdk::Track("Fine", bad);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The Property Key need to be a valid variable name.\n");
  // Four records survive: OvEventTask, $SignUp, _x9 and the 100-character name; the repeated
  // 9lives and the Fine event with a bad property key are both dropped.
  EXPECT_EQ(QueuedRecords().size(), 4u);
}

// The special $project and $time properties move out of properties into the record's project and
// time members; a mistyped one drops the whole record, and an empty $project leaves no project
// member.
TEST_F(RecordingCore, ProjectAndTimePropertiesBecomeRecordMembers) {
  Start();
  PropertiesNode p;
  p.SetString("$project", "p");
  p.SetDateTime("$time", 1700000000, 250);
  Sdk::Track("E", p);
  PropertiesNode empty;
  empty.SetString("$project", "");
  Sdk::Track("F", empty);
  testing::internal::CaptureStderr();
  PropertiesNode wrong;
  wrong.SetInt("$time", 5);
  Sdk::Track("G", wrong);
  PropertiesNode wrongProject;
  wrongProject.SetInt("$project", 5);
  Sdk::Track("H", wrongProject);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The property '$time' should be DateTime type."), std::string::npos);
  EXPECT_NE(err.find("The property '$project' should be String type."), std::string::npos);

  auto records = QueuedRecords();
  // Only E and F remain; G and H were refused for their types.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].find(",\"project\":\"p\","), std::string::npos) << records[0];
  // $time in seconds plus milliseconds becomes epoch milliseconds: 1700000000 * 1000 + 250 =
  // 1700000000250.
  EXPECT_NE(records[0].find("\"time\":1700000000250,"), std::string::npos) << records[0];
  EXPECT_EQ(records[0].find("$project"), std::string::npos);
  EXPECT_EQ(records[0].find("$time"), std::string::npos);
  EXPECT_EQ(records[1].find("project"), std::string::npos) << records[1];
}

// TrackSignup records a track_signup whose distinct_id is the new login id and whose original_id
// is the Init id; the later record uses the login id and marks $is_login_id.
TEST_F(RecordingCore, SignupSwitchesToTheLoginIdAndMarksLaterRecords) {
  Start();
  Sdk::TrackSignup("user-7");
  Sdk::Track("After", PropertiesNode());
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].find("\"distinct_id\":\"user-7\",\"event\":\"$SignUp\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"original_id\":\"device-1\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"type\":\"track_signup\""), std::string::npos);
  EXPECT_NE(records[1].find("\"distinct_id\":\"user-7\""), std::string::npos);
  EXPECT_NE(records[1].find("\"$is_login_id\":true"), std::string::npos) << records[1];
}

// Profile operations produce one record each, with a type naming the operation and no event
// member.
TEST_F(RecordingCore, ProfileRecordsHaveNoEventAndNoSuperProperties) {
  Start();
  Sdk::ProfileSet("ov_os", "Linux");
  Sdk::ProfileSetOnce("ov_first_paid_date", int64_t(3));
  Sdk::ProfileIncrement("ov_paid_count", 1);
  Sdk::ProfileAppend("ov_label", "x");
  Sdk::ProfileSet(2.5);
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 5u);
  const char* types[] = {"profile_set", "profile_set_once", "profile_increment", "profile_append", "profile_set"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NE(records[i].find(std::string("\"type\":\"") + types[i] + "\""), std::string::npos) << records[i];
    EXPECT_EQ(records[i].find("\"event\""), std::string::npos) << records[i];
    // A track record's properties open with the library's $lib_version "0.9" followed by ov_ keys;
    // profile records must not carry that library prefix.
    EXPECT_EQ(records[i].find("$lib_version\":\"0.9\",\"ov"), std::string::npos) << records[i];
  }
  EXPECT_NE(records[3].find("\"properties\":{\"ov_label\":[\"x\"]}"), std::string::npos) << records[3];
  // The one-argument ProfileSet(2.5) records the value under ov_consumption.
  EXPECT_NE(records[4].find("\"properties\":{\"ov_consumption\":2.5}"), std::string::npos) << records[4];
}

// TrackInstallation records an OvEventActivity track and adds $ios_install_source, empty when no
// properties are given.
TEST_F(RecordingCore, InstallationRecordIsAnActivityTrackWithAnInstallSource) {
  Start();
  Sdk::TrackInstallation(PropertiesNode());
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"event\":\"OvEventActivity\""), std::string::npos);
  EXPECT_NE(records[0].find("\"$ios_install_source\":\"\""), std::string::npos) << records[0];
}

// Init refuses an empty distinct id and one of 256 bytes or more, leaving no instance; Track then
// does nothing and FlushAll reports false.
TEST(RecordingCoreInit, DistinctIdMustBeGivenAndShorterThan256Bytes) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Sdk::Init("", "http://127.0.0.1:9/", "", false));
  EXPECT_FALSE(Sdk::Init("", "http://127.0.0.1:9/", std::string(256, 'a'), false));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The Distinct ID is empty."), std::string::npos) << err;
  EXPECT_NE(err.find("The Distinct ID is too long, max length is 255."), std::string::npos) << err;
  EXPECT_FALSE(Sdk::Exists());
  Sdk::Track("Nothing", PropertiesNode());  // no instance: nothing happens
  EXPECT_FALSE(Sdk::FlushAll());
}

// The queue drops its oldest record when full: tracking n = 0..1024 (1025 records) keeps 1..1024.
TEST_F(RecordingCore, QueueKeepsTheNewest1024Records) {
  Start();
  TrackNumbered(0, 1025);
  EXPECT_EQ(Sdk::QueueSize(), 1024u);
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 1024u);
  EXPECT_EQ(NumberOf(records.front()), 1);
  EXPECT_EQ(NumberOf(records.back()), 1024);
}

// 65 records leave in order as batches of 30, 30 and 5, because one FlushAll keeps sending until
// the queue is empty.
TEST_F(RecordingCore, FlushAllSendsBatchesOfAtMost30) {
  CollectorProcess collector;
  Start(collector.url());
  TrackNumbered(0, 65);
  EXPECT_TRUE(Sdk::FlushAll());
  auto batches = collector.Batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].records, 30);
  EXPECT_EQ(batches[1].records, 30);
  EXPECT_EQ(batches[2].records, 5);
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 65u);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(NumberOf(records[i]), i);
  EXPECT_EQ(Sdk::QueueSize(), 0u);
  EXPECT_TRUE(Sdk::FlushAll());  // an empty queue sends nothing
  EXPECT_EQ(collector.Batches().size(), 3u);
}

// A rejected batch (status 500) makes FlushAll return false at once and puts the batch back at the
// front, so the next flush still sends 0..64 in order.
TEST_F(RecordingCore, FailedBatchGoesBackInFrontAndFlushStops) {
  CollectorProcess collector;
  collector.Answer(500);
  Start(collector.url());
  TrackNumbered(0, 65);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Sdk::FlushAll());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(collector.Batches().size(), 1u) << "the flush stops at the first failed batch";
  EXPECT_FALSE(LastSendOk());
  collector.Answer(200);
  EXPECT_TRUE(Sdk::FlushAll());
  // Only records from batches answered with 200 are counted, so the rejected first attempt does
  // not appear twice.
  auto records = collector.Records("200");
  ASSERT_EQ(records.size(), 65u);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(NumberOf(records[i]), i) << "order kept after the put-back";
}

// Put-back is limited by free room: with 1024 queued, taking batch 0..29 leaves 994; six records
// added during the slow send make 1000, leaving room for 24, so records 6..29 return in front and
// 0..5 are lost.
TEST_F(RecordingCore, FailedBatchPutsBackOnlyWhatFitsNewestFirst) {
  CollectorProcess collector;
  collector.Answer(500);
  collector.AnswerLate(1);
  Start(collector.url());
  TrackNumbered(0, 1024);
  testing::internal::CaptureStderr();
  std::thread sender([] { EXPECT_FALSE(Sdk::FlushAll()); });
  // While the first batch (records 0..29) is on the wire, the queue refills to 1000.
  for (int i = 0; i < 2000 && collector.Batches().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The new records 1024..1029 arrive after the batch has reached the slow collector (polled up to
  // 2000 times at 5 ms) and before the sender thread gets its answer.
  TrackNumbered(1024, 1030);
  sender.join();
  testing::internal::GetCapturedStderr();
  auto records = QueuedRecords();
  ASSERT_EQ(records.size(), 1024u);
  EXPECT_EQ(NumberOf(records[0]), 6) << "only the newest 24 of the batch fit back";
  EXPECT_EQ(NumberOf(records[23]), 29);
  EXPECT_EQ(NumberOf(records[24]), 30);
  EXPECT_EQ(NumberOf(records.back()), 1029);
}

// Destroy saves the three queued records as three lines; the next Init loads them ahead of
// anything tracked later, sends them first and empties the file.
TEST_F(RecordingCore, StagingFileKeepsRecordsForTheNextRunWhichSendsThemFirst) {
  Start();
  TrackNumbered(0, 3);
  Sdk::Destroy();
  std::string staged = ReadFile(StagingFile());
  EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 3) << staged;

  // Lines that are not records are skipped when the file is loaded.
  testing_support::WriteFile(StagingFile(), staged + "\nnot a record\n{broken\n");
  CollectorProcess collector;
  Start(collector.url());
  TrackNumbered(3, 4);
  EXPECT_TRUE(Sdk::FlushAll());
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(NumberOf(records[i]), i);
  EXPECT_EQ(ReadFile(StagingFile()), "") << "loaded once, then emptied";
  Sdk::Destroy();
  EXPECT_EQ(ReadFile(StagingFile()), "");
}

// Staged records fill only the room left after live tracking: 1020 queued leaves room for 4 of the
// 10 staged, and the newest, 1006..1009, go in front of records 0..1019.
TEST_F(RecordingCore, StagedRecordsFillOnlyTheRoomLeftNewestKept) {
  std::string staged;
  for (int i = 0; i < 10; ++i) staged += "{\"n\":" + std::to_string(1000 + i) + "}\n";
  testing_support::WriteFile(StagingFile(), staged);
  Start();
  TrackNumbered(0, 1020);
  auto records = QueuedRecords();  // the destruction loads the staging file, then saves the queue
  ASSERT_EQ(records.size(), 1024u);
  EXPECT_EQ(NumberOf(records[0]), 1006);
  EXPECT_EQ(NumberOf(records[3]), 1009);
  EXPECT_EQ(NumberOf(records[4]), 0);
}

// A sender that throws counts as a failed send: SendBatch returns false, prints the exception
// text, and all 40 records stay queued.
TEST(StagingQueue, BatchWhoseSendThrowsIsPutBackNotLost) {
  TempDir dir;
  std::string file = dir / "staging.txt";
  {
    StagingConsumer consumer(file, SendTarget{"http://127.0.0.1:9/", {}, ""});
    for (int i = 0; i < 40; ++i) consumer.AddRecord("{\"n\":" + std::to_string(i) + "}");
    int calls = 0;
    consumer.SetSender([&](const SendTarget&, std::string_view) -> bool {
      ++calls;
      throw std::runtime_error("transport broke");
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(consumer.SendBatch());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Exception when flush failed: (transport broke) \n");
    EXPECT_EQ(consumer.QueueSize(), 40u);
    std::vector<std::string> sent;
    consumer.SetSender([&](const SendTarget&, std::string_view batch) {
      sent.emplace_back(batch);
      return true;
    });
    EXPECT_TRUE(consumer.FlushAll());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("[{\"n\":0},{\"n\":1},", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1],
              "[{\"n\":30},{\"n\":31},{\"n\":32},{\"n\":33},{\"n\":34},{\"n\":35},{\"n\":36},{\"n\":37},{\"n\":38},{"
              "\"n\":39}]");
    // The throwing sender ran once, so the second sender replaced it and sent two batches: records
    // 0..29, then 30..39.
    EXPECT_EQ(calls, 1);
  }
  // Leaving the scope destroys the consumer, which saves its now empty queue over the file.
  EXPECT_EQ(ReadFile(file), "");
}

// A process that must end soon (a teardown, a signal) limits the queue's sending: past the deadline no
// batch goes out and nothing is lost; before it, a send is granted no more than the time left. A
// staging made while a batch is out keeps that batch too.
TEST(StagingQueue, SendingEndsByItsDeadlineAndStagingKeepsTheBatchBeingSent) {
  TempDir dir;
  std::string file = dir / "staging.txt";
  StagingConsumer consumer(file, SendTarget{"http://127.0.0.1:9/", {}, ""});
  for (int i = 0; i < 40; ++i) consumer.AddRecord("{\"n\":" + std::to_string(i) + "}");
  std::vector<long> granted;
  std::string stagedDuringSend;
  // The sender records the timeout it was granted and stages while its batch is out, so the staged
  // file must still list all 40 records, oldest first.
  consumer.SetSender([&](const SendTarget& target, std::string_view) {
    granted.push_back(target.timeoutMs);
    consumer.Stage();
    stagedDuringSend = ReadFile(file);
    return false;
  });
  // With 1.5 s left, the granted timeout must lie above 0 and at most 1500 ms.
  consumer.EndSendingBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(1500));
  EXPECT_FALSE(consumer.SendBatch());
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_GT(granted[0], 0);
  EXPECT_LE(granted[0], 1500);
  EXPECT_EQ(std::count(stagedDuringSend.begin(), stagedDuringSend.end(), '\n'), 40) << stagedDuringSend;
  EXPECT_EQ(stagedDuringSend.rfind("{\"n\":0}\n", 0), 0u) << "the batch being sent is the oldest";

  // With a deadline already past, FlushAll stops before calling the sender and keeps all 40
  // records.
  consumer.EndSendingBy(std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  EXPECT_FALSE(consumer.FlushAll());
  EXPECT_EQ(granted.size(), 1u) << "no send past the deadline";
  EXPECT_EQ(consumer.QueueSize(), 40u);
  consumer.Stage();
  std::string staged = ReadFile(file);
  EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 40) << staged;
}

// Lines ending in CR LF load without their CR, and the non-record line is skipped, so one batch
// carries both records.
TEST(StagingFile, RecordsOnWindowsLinesAreLoaded) {
  // The file another run (or an editor on Windows) wrote with CR LF line ends.
  TempDir dir;
  std::string file = testing_support::WriteFile(dir / "staging.txt", "{\"n\":1}\r\n{\"n\":2}\r\nnot a record\r\n");
  std::vector<std::string> sent;
  {
    StagingConsumer consumer(file, SendTarget{"http://127.0.0.1:9/", {}, ""});
    consumer.SetSender([&](const SendTarget&, std::string_view batch) {
      sent.emplace_back(batch);
      return true;
    });
    EXPECT_TRUE(consumer.FlushAll());
  }
  EXPECT_EQ(sent, std::vector<std::string>{"[{\"n\":1},{\"n\":2}]"});
}

TEST(StagingFile, TheSaveReplacesTheFileWholeAndNeverWritesIntoIt) {
  // A crash during a save must leave either the old file or the new one: the new content goes to a
  // new file that takes the name, so a second name of the old file keeps the old content.
  TempDir dir;
  std::string file = testing_support::WriteFile(dir / "staging.txt", "");
  {
    StagingConsumer consumer(file, SendTarget{"http://127.0.0.1:9/", {}, ""});
    consumer.SetSender([](const SendTarget&, std::string_view) { return false; });
    for (int i = 0; i < 3; ++i) consumer.AddRecord("{\"n\":" + std::to_string(i) + "}");
    EXPECT_FALSE(consumer.SendBatch());  // the file is loaded (and emptied) now
    // The file is empty after loading; the hard link named old shares that content, and because
    // the save puts a new file under the name, old stays empty.
    ASSERT_EQ(::link(file.c_str(), (dir / "old").c_str()), 0);
  }
  EXPECT_EQ(ReadFile(file), "{\"n\":0}\n{\"n\":1}\n{\"n\":2}\n");
  EXPECT_EQ(ReadFile(dir / "old"), "");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Two entries, staging.txt and old, show that the save leaves no temporary file behind.
  EXPECT_EQ(entries, 2u) << "nothing left beside the file";
}

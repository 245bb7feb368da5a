/*
 * Tests the setup runner CInstaller: how it builds a setup package's command line, how it turns
 * the key=value lines the package prints into events sent through a callback, and how it runs the
 * package as a child process on a worker thread. The tests place the scripted child program under
 * a package name with a script beside it, so each test controls what the package prints, when it
 * prints it and how it ends. Each run sends a start event and a first progress event, then one
 * event per recognised line, and ends with a single success or failure. Parse returns 1 after a
 * success line, 1000 after a failure line and 0 otherwise. Destroying a CInstaller waits for its
 * worker, so a test reads events only after the installer is gone or after the final event has
 * been waited for.
 */
#include "core/setup_runner.h"

#include <gtest/gtest.h>

#include "core/installer_config.h"
#include "core/orchestrator.h"
#include "platform/file_system.h"
#include "tests/core/event_recorder.h"
#include "tests/core/scripted_package.h"
#include "tests/support/log_capture.h"

using namespace testing_support;

namespace {

// Runs a scripted setup program to its end and returns what the runner sent.
struct SetupRun {
  // Records every event the runner sends, in order, for the checks that follow.
  EventRecorder events;
  std::string package;

  // With the default mode of 0644 the package has no execute bits, so a run that works shows that
  // the runner made the package executable itself.
  void Run(const TempDir& dir, const std::string& script, const std::string& folder, unsigned mode = 0644) {
    package = PlaceScriptedChild(dir / "__Package_Vozizur.exe", script, mode);
    RunPackage(folder);
  }
  void RunPackage(const std::string& folder) {
    // The command line starts with the package path, so the path is passed already quoted.
    CInstaller installer(events.Callback(), "\"" + package + "\"", "", true, true, true);
    installer.SetFolder(folder);
    installer.SetFlags(true, false, false, true);
    installer.Run();
    // Blocks until a success or failure event arrives; if it fails, the dump shows what was sent.
    ASSERT_TRUE(events.WaitFor({INSTALL_SUCCESS, IST_CODE_FAIL})) << events.Dump();
  }  // the destructor waits for the worker: every event has been sent
};

}  // namespace

TEST(JobSettings, CopyTheEngineTheTlsFileTheLibraryStateAndTheExtraSwitchesFromTheRecord) {
  InstallerConfig config;
  config.DownloadType = 3;
  config.CaBundle = "/etc/extra-ca.pem";
  config.curlReady = false;
  config.InstCmd = "-channel=7 -x";
  JobSettings settings = JobSettingsFrom(config);
  EXPECT_EQ(settings.downloadType, 3);
  EXPECT_EQ(settings.caBundle, "/etc/extra-ca.pem");
  EXPECT_FALSE(settings.curlReady);
  // The extra switches are copied verbatim from InstCmd.
  EXPECT_EQ(settings.extraSwitches, "-channel=7 -x");
}

TEST(CInstallerCommandLine, HoldsTheFixedSwitchesFlagsExtraSwitchesAndFolderInOrder) {
  CInstaller installer([](int, double, const std::string&) {}, "\"/p/__Package_Vozizur.exe\"", "", false, false, false);
  installer.SetExtraSwitches("-channel=7 -x");
  installer.SetFolder("/home/u/My Apps");
  // The four booleans become -adminact, -authorizationact, -dsc and -ssc in that order.
  installer.SetFlags(true, false, true, false);
  // The folder appears twice: quoted after -instdir and unquoted after /D=, which comes last. The
  // extra switches sit between the flags and the folder.
  EXPECT_EQ(installer.BuildCommandLine(),
            "\"/p/__Package_Vozizur.exe\" /S -console=show -version=1.0.0 -adminact=true -authorizationact=false"
            " -dsc=true -ssc=false -channel=7 -x -instdir=\"/home/u/My Apps\" /D=/home/u/My Apps");
}

TEST(CInstallerCommandLine, WithoutFolderOrExtraSwitchesThereIsNoTrailingPart) {
  CInstaller installer([](int, double, const std::string&) {}, "\"/p/x.exe\"", "", false, false, false);
  // Without SetFolder there is neither -instdir nor /D=, and empty extra switches add nothing, not
  // even a space.
  installer.SetExtraSwitches("");
  installer.SetFlags(false, true, false, true);
  EXPECT_EQ(installer.BuildCommandLine(),
            "\"/p/x.exe\" /S -console=show -version=1.0.0 -adminact=false -authorizationact=true -dsc=false"
            " -ssc=true");
}

TEST(CInstallerParse, EveryKeyBecomesItsEvent) {
  struct Case {
    std::string line;
    int code;
    double value;
    std::string text;
  };
  // "Progress= 0.5 percent" reads the leading number after the space, and "abc" gives 0. StartExe
  // and UninstExe are second keys for the same events. A close detention of -1 comes out as
  // 4294967295, the largest unsigned 32-bit value. StartupStyle matches case-sensitively after
  // spaces and \r are trimmed: NonStartup gives 0, AutoStartup 1, UserStartup 2, and anything else
  // 0.
  const Case cases[] = {
      {"Progress=0.25", IST_CODE_PROGRESS, 0.25, ""},
      {"Progress=abc", IST_CODE_PROGRESS, 0.0, ""},
      {"Progress= 0.5 percent", IST_CODE_PROGRESS, 0.5, ""},
      {"InstPath=/opt/Vozizur", IST_CODE_INST_PATH, 0.0, "/opt/Vozizur"},
      {"ExePath=/opt/Vozizur/vozizur", IST_CODE_EXE_PATH, 0.0, "/opt/Vozizur/vozizur"},
      {"StartExe=/opt/v", IST_CODE_EXE_PATH, 0.0, "/opt/v"},
      {"UninstExePath=/opt/u", IST_CODE_UNINST_EXE, 0.0, "/opt/u"},
      {"UninstExe=/opt/u2", IST_CODE_UNINST_EXE, 0.0, "/opt/u2"},
      {"UninstEp=/opt/uninst.ep", IST_CODE_UNINST_EP, 0.0, "/opt/uninst.ep"},
      {"TopShowDetention=2500", IST_CODE_TOP_SHOW_DETENTION, 2500.0, ""},
      {"TopShowDetention=x", IST_CODE_TOP_SHOW_DETENTION, 0.0, ""},
      {"FinsihCloseDetention=-1", IST_CODE_FINISH_CLOSE_DETENTION, 4294967295.0, ""},
      {"StartUrl=http://127.0.0.1/welcome", IST_CODE_START_URL, 0.0, "http://127.0.0.1/welcome"},
      {"StartupStyle=NonStartup", IST_CODE_STARTUP_STYLE, 0.0, ""},
      {"StartupStyle= AutoStartup\r", IST_CODE_STARTUP_STYLE, 1.0, ""},
      {"StartupStyle=UserStartup", IST_CODE_STARTUP_STYLE, 2.0, ""},
      {"StartupStyle=autostartup", IST_CODE_STARTUP_STYLE, 0.0, ""},
      {"Message=请重启", IST_CODE_MESSAGE, 0.0, "请重启"},
      {"Message=", IST_CODE_MESSAGE, 0.0, ""},
  };
  for (const Case& c : cases) {
    EventRecorder events;
    CInstaller installer(events.Callback(), "\"p\"", "", false, false, false);
    // None of these is a result line, so Parse returns 0, and each line gives exactly one event,
    // even when its value is empty.
    EXPECT_EQ(installer.Parse(c.line + "\n"), 0) << c.line;
    auto got = events.Events();
    ASSERT_EQ(got.size(), 1u) << c.line << ": " << events.Dump();
    EXPECT_EQ(got[0].code, c.code) << c.line;
    EXPECT_DOUBLE_EQ(got[0].value, c.value) << c.line;
    EXPECT_EQ(got[0].text, c.text) << c.line;
  }
}

TEST(CInstallerParse, ResultLinesDecideTheResultAndTheLastOneWins) {
  struct Case {
    std::string chunk;
    int result;
    std::vector<int> codes;
  };
  // Keys and State values compare exactly after trimming, so "state=" and "State=Done" give no
  // event. Each result line sends its own event, while the return value follows the last one:
  // Error then Success returns 1, and Success then Error returns 1000.
  const Case cases[] = {
      {"State=Success\r\n", 1, {INSTALL_SUCCESS}},
      {"State=  Fail \n", 1000, {IST_CODE_FAIL}},
      {"State=Done\n", 0, {}},
      {"state=Success\n", 0, {}},
      {"Error=disk full\nState=Success\n", 1, {IST_CODE_FAIL, INSTALL_SUCCESS}},
      {"State=Success\nError=late\n", 1000, {INSTALL_SUCCESS, IST_CODE_FAIL}},
      {"noise\n\nProgress=1\n", 0, {IST_CODE_PROGRESS}},
  };
  for (const Case& c : cases) {
    EventRecorder events;
    CInstaller installer(events.Callback(), "\"p\"", "", false, false, false);
    EXPECT_EQ(installer.Parse(c.chunk), c.result) << c.chunk;
    EXPECT_EQ(events.Codes(), c.codes) << c.chunk;
  }
}

TEST(CInstallerParse, FailureTextsAreTheProgramsOrTheFixedOne) {
  EventRecorder events;
  CInstaller installer(events.Callback(), "\"p\"", "", false, false, false);
  installer.Parse("Error=磁盘已满\nState=Fail\n");
  auto got = events.Events();
  ASSERT_EQ(got.size(), 2u);
  // The Error= event carries 1000 and the program's own text, while the State=Fail event carries 0
  // and the runner's fixed text.
  EXPECT_EQ(got[0].value, 1000.0);
  EXPECT_EQ(got[0].text, "磁盘已满");
  EXPECT_EQ(got[1].value, 0.0);
  EXPECT_EQ(got[1].text, "安装包安装失败");
}

TEST(CInstallerParse, ValuesAreCutTo771Characters) {
  EventRecorder events;
  CInstaller installer(events.Callback(), "\"p\"", "", false, false, false);
  std::string longValue;
  // Each of these characters takes three bytes in UTF-8, so the cut keeps 771 * 3 = 2313 bytes and
  // never splits a character.
  for (int i = 0; i < 800; ++i) longValue += "字";
  installer.Parse("InstPath=" + longValue + "\n");
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].text, longValue.substr(0, 771 * 3));
}

TEST(CInstallerParse, EncodeAppliesToLaterChunksAndVersionIsKept) {
  CInstaller installer([](int, double, const std::string&) {}, "\"p\"", "", false, false, false);
  // No code page is set until an Encode= line arrives.
  EXPECT_EQ(installer.codePage(), 0u);
  const std::pair<std::string, unsigned> cases[] = {
      {"Encode=UTF8\n", 65001}, {"Encode=936\r\n", 936}, {"Encode=ACP\n", 0}, {"Encode=big5\n", 0}};
  for (const auto& [line, page] : cases) {
    installer.Parse(line);
    EXPECT_EQ(installer.codePage(), page) << line;
  }
  installer.Parse("InstallVersion=2.10.3\n");
  EXPECT_EQ(installer.versionMajor(), 2);
  EXPECT_EQ(installer.versionMinor(), 10);
  EXPECT_EQ(installer.versionPatch(), 3);
  installer.Parse("InstallVersion=4.x\n");  // what can be read replaces, the rest stays
  EXPECT_EQ(installer.versionMajor(), 4);
  EXPECT_EQ(installer.versionMinor(), 10);
}

TEST(CInstallerParse, ExePathIsLoggedWithoutALineEnd) {
  LogCapture log;
  CInstaller installer([](int, double, const std::string&) {}, "\"p\"", "", false, false, false);
  installer.Parse("ExePath=/opt/v/vozizur\n");
  // The logged text must not keep the \n of the input line; if the check fails, the last captured
  // line is shown.
  EXPECT_TRUE(log.Contains("ExePath: /opt/v/vozizur")) << (log.Lines().empty() ? "" : log.Lines().back());
}

TEST(CInstallerRun, FollowsTheSetupProgramThroughPausesToItsResult) {
  TempDir dir;
  std::string folder = dir / "My Apps";
  SetupRun run;
  // The sleeps put each group of lines into its own read, so the runner must keep reading across
  // the pauses.
  run.Run(dir,
          "out Progress=0.2\\n\nsleep 150\nout InstPath=" + folder + "\\nExePath=" + folder +
              "/vozizur\\n\nsleep 150\nout Progress=0.9\\nStartupStyle=AutoStartup\\nState=Success\\n\nsleep 100\n",
          folder);
  // START and the first PROGRESS come before any output; the other events follow the script's
  // lines in order.
  EXPECT_EQ(run.events.Codes(),
            (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, IST_CODE_PROGRESS, IST_CODE_INST_PATH,
                              IST_CODE_EXE_PATH, IST_CODE_PROGRESS, IST_CODE_STARTUP_STYLE, INSTALL_SUCCESS}))
      << run.events.Dump();
  // A success taken from a State= line carries 0, unlike the 1 sent when the exit code decides.
  EXPECT_EQ(run.events.WithCode(INSTALL_SUCCESS)[0].value, 0.0);
  EXPECT_EQ(run.events.WithCode(IST_CODE_INST_PATH)[0].text, folder);
  // The package was made executable, and the folder reached it both quoted and as the last switch.
  EXPECT_EQ(RecordedArguments(run.package),
            run.package + "\n/S\n-console=show\n-version=1.0.0\n-adminact=false\n-authorizationact=true\n" +
                "-dsc=true\n-ssc=false\n-instdir=" + folder + "\n/D=" + dir.path() + "/My\nApps\n");
}

TEST(CInstallerRun, ResultLinesWrittenJustBeforeTheProgramEndsAreNotLost) {
  // The result line decides even when the exit code disagrees: State=Fail with exit 1 gives value
  // 0 rather than the abnormal-exit value 3, and State=Success with exit 7 still succeeds.
  const std::pair<std::string, Event> cases[] = {
      {"out Error=no space left\\n\nexit 0\n", {IST_CODE_FAIL, 1000.0, "no space left"}},
      {"out State=Fail\\n\nexit 1\n", {IST_CODE_FAIL, 0.0, "安装包安装失败"}},
      {"out State=Success\\n\nexit 7\n", {INSTALL_SUCCESS, 0.0, ""}},
  };
  for (const auto& [script, expected] : cases) {
    TempDir dir;
    SetupRun run;
    // The last line comes while the runner pauses after the first one, and the program ends at once.
    run.Run(dir, "out Progress=0.1\\n\nsleep 30\n" + script, dir / "f");
    auto got = run.events.Events();
    // Four events: START, the first PROGRESS, the 0.1 progress and the result.
    ASSERT_EQ(got.size(), 4u) << script << ": " << run.events.Dump();
    EXPECT_EQ(got[3].code, expected.code) << script;
    EXPECT_EQ(got[3].value, expected.value) << script;
    EXPECT_EQ(got[3].text, expected.text) << script;
  }
}

TEST(CInstallerRun, AProgramWritingMuchAfterItsResultLineStillEndsAndNothingMoreIsSent) {
  TempDir dir;
  SetupRun run;
  // Far more than a pipe holds, written after the result: the program must not stall on it.
  run.Run(dir, "out State=Success\\n\nfill 1000000 x\nout \\nError=late\\n\n", dir / "f");
  // There is no event for Error=late: after the result line nothing more is sent, and the million
  // bytes the program writes after it must not keep the program from ending.
  EXPECT_EQ(run.events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, INSTALL_SUCCESS}))
      << run.events.Dump();
}

TEST(CInstallerRun, WithoutAResultLineTheProgramsOwnEndDecides) {
  // With no result line, exit code 0 gives success with value 1, and any other code or a signal
  // gives failure with value 3 and the fixed text. The 3,000,000 bytes written to standard error
  // must not stall the program either.
  const std::pair<std::string, Event> cases[] = {
      {"", {INSTALL_SUCCESS, 1.0, ""}},
      {"exit 0\n", {INSTALL_SUCCESS, 1.0, ""}},
      {"err 3000000\nout Progress=0.5\\n\n", {INSTALL_SUCCESS, 1.0, ""}},
      {"exit 1\n", {IST_CODE_FAIL, 3.0, "安装包异常退出"}},
      {"out Progress=0.5\\n\nexit 9\n", {IST_CODE_FAIL, 3.0, "安装包异常退出"}},
      {"signal 11\n", {IST_CODE_FAIL, 3.0, "安装包异常退出"}},
      {"out Message=still here\\n\nsignal 9\n", {IST_CODE_FAIL, 3.0, "安装包异常退出"}},
  };
  for (const auto& [script, expected] : cases) {
    TempDir dir;
    SetupRun run;
    run.Run(dir, script, dir / "f");
    auto got = run.events.Events();
    ASSERT_FALSE(got.empty()) << script;
    EXPECT_EQ(got.back().code, expected.code) << script << ": " << run.events.Dump();
    EXPECT_EQ(got.back().value, expected.value) << script;
    EXPECT_EQ(got.back().text, expected.text) << script;
    // Exactly one final event, however the run ended.
    EXPECT_EQ(run.events.WithCode(INSTALL_SUCCESS).size() + run.events.WithCode(IST_CODE_FAIL).size(), 1u) << script;
  }
}

TEST(CInstallerRun, AResultLineDecidesWhateverTheExitCode) {
  TempDir dir;
  SetupRun run;
  run.Run(dir, "out State=Success\\n\nexit 5\n", dir / "f");
  EXPECT_EQ(run.events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, INSTALL_SUCCESS}))
      << run.events.Dump();
}

TEST(CInstallerRun, AProgramThatDoesNotEndAfterItsResultLineIsLeftBehind) {
  TempDir dir;
  EventRecorder events;
  std::string release = dir / "release";
  std::string package = PlaceScriptedChild(dir / "p.exe", "out State=Success\\n\nwaitfile " + release + "\n");
  {
    CInstaller installer(events.Callback(), "\"" + package + "\"", "", false, false, false);
    // After the result line the runner waits only 200 ms for the program to end, instead of the
    // default 60000 ms, and then its worker ends.
    installer.SetAfterResultWait(200);
    installer.Run();
  }  // the worker has ended although the program still runs
  // Releasing the program afterwards lets it exit, so the test leaves no process behind.
  WriteFile(release, "");
  EXPECT_EQ(events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, INSTALL_SUCCESS})) << events.Dump();
  EXPECT_EQ(CInstaller([](int, double, const std::string&) {}, "\"p\"", "", false, false, false).afterResultWait(),
            60000);
}

TEST(CInstallerRun, ATalkativeProgramIsReadAsFastAsItWrites) {
  TempDir dir;
  SetupRun run;
  // About a megabyte of progress lines in one go; read a kilobyte per pause, it would take minutes.
  run.Run(dir, "repeat 80000 Progress=0.5\\n\nout State=Success\\n\n", dir / "f");
  // The 80000 lines plus the runner's own first progress event give 80001; at 13 bytes each, the
  // lines total 1,040,000 bytes.
  EXPECT_EQ(run.events.WithCode(IST_CODE_PROGRESS).size(), 80001u);
  EXPECT_EQ(run.events.WithCode(INSTALL_SUCCESS).size(), 1u);
}

TEST(CInstallerRun, ConvertsGbkAfterAnEncodeLineAndUtf8AfterTheNext) {
  TempDir dir;
  EventRecorder events;
  // After each "Encode=" the program waits until the runner has parsed the progress line that follows
  // it, so the next lines come in a later read.
  std::string package = PlaceScriptedChild(
      dir / "p.exe", "out Encode=936\\nProgress=0.5\\n\nwaitfile " + dir.path() + "/gbk\n" +
                         "out Message=\\xC4\\xE3\\xBA\\xC3\\nEncode=UTF8\\nProgress=0.7\\n\nwaitfile " + dir.path() +
                         "/utf8\nout Message=\\xE4\\xB8\\x96\\xE7\\x95\\x8C\\n\n");
  {
    // The callback runs while lines are parsed and creates the file the program is waiting for, so
    // the lines after each Encode= line arrive in a later read.
    CInstaller installer(events.Callback([&](const Event& e) {
      if (e.code == IST_CODE_PROGRESS && e.value == 0.5) WriteFile(dir / "gbk", "");
      if (e.code == IST_CODE_PROGRESS && e.value == 0.7) WriteFile(dir / "utf8", "");
    }),
                         "\"" + package + "\"", "", false, false, false);
    installer.Run();
  }
  auto messages = events.WithCode(IST_CODE_MESSAGE);
  ASSERT_EQ(messages.size(), 2u) << events.Dump();
  // Bytes that come after Encode=936 are converted from GBK, and bytes that come after Encode=UTF8
  // pass through unchanged.
  EXPECT_EQ(messages[0].text, "你好");
  EXPECT_EQ(messages[1].text, "世界");
}

TEST(CInstallerRun, LinesAreReadWholeHoweverTheReadsCutThem) {
  struct Case {
    std::string output;  // one write, escaped for the script
    Event last;
  };
  // 1012 x's, a newline and "Progress=12" make exactly 1024 bytes, the size of the first read;
  // likewise "Message=", 1011 m's, a newline and "Erro" make 1024.
  const Case cases[] = {
      // The first read ends after "Progress=12", the second starts with ".75".
      {std::string(1012, 'x') + "\\nProgress=12.75\\nState=Success\\n", {INSTALL_SUCCESS, 0.0, ""}},
      // A failure line cut after "Erro" by the first read.
      {"Message=" + std::string(1011, 'm') + "\\nError=disk full\\n", {IST_CODE_FAIL, 1000.0, "disk full"}},
      // A zero byte ends its own line only.
      {"Progress=0.5\\n\\x00\\nError=after zero\\n", {IST_CODE_FAIL, 1000.0, "after zero"}},
      {"Message=a\\x00b\\nState=Fail\\n", {IST_CODE_FAIL, 0.0, "安装包安装失败"}},
      // The last line has no line end.
      {"Progress=0.5\\nError=no newline", {IST_CODE_FAIL, 1000.0, "no newline"}},
      // "Encode=" applies from the next line, even within the same read.
      {"Encode=936\\nError=\\xC4\\xE3\\xBA\\xC3\\n", {IST_CODE_FAIL, 1000.0, "你好"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SetupRun run;
    // An empty folder adds no folder switches to the command line.
    run.Run(dir, "out " + c.output + "\n", "");
    auto got = run.events.Events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().code, c.last.code) << c.output.substr(0, 40) << ": " << run.events.Dump();
    EXPECT_EQ(got.back().value, c.last.value) << c.output.substr(0, 40);
    EXPECT_EQ(got.back().text, c.last.text) << c.output.substr(0, 40);
    // Lines cut between reads must never produce a second result event.
    EXPECT_EQ(run.events.WithCode(INSTALL_SUCCESS).size() + run.events.WithCode(IST_CODE_FAIL).size(), 1u)
        << c.output.substr(0, 40) << ": " << run.events.Dump();
  }
  // The cut progress line arrived whole.
  TempDir dir;
  SetupRun run;
  run.Run(dir, "out " + std::string(1012, 'x') + "\\nProgress=12.75\\nMessage=ok\\n\n", "");
  auto progress = run.events.WithCode(IST_CODE_PROGRESS);
  ASSERT_EQ(progress.size(), 2u) << run.events.Dump();
  // A value of 12.75 shows that the two halves of the line were joined before parsing.
  EXPECT_EQ(progress[1].value, 12.75);
}

TEST(CInstallerRun, ALongLineGivesOneValueOf771Characters) {
  TempDir dir;
  SetupRun run;
  // One write: the first read holds the key and the start of the value.
  run.Run(dir, "out Message=" + std::string(5000, 'A') + "\\nState=Success\\n\n", "");
  auto messages = run.events.WithCode(IST_CODE_MESSAGE);
  ASSERT_EQ(messages.size(), 1u) << run.events.Dump();
  // The line spans several reads, yet its value is cut to 771 characters and the rest of the line
  // sends no second message.
  EXPECT_EQ(messages[0].text, std::string(771, 'A'));
  EXPECT_EQ(run.events.WithCode(INSTALL_SUCCESS).size(), 1u);
}

TEST(CInstallerRun, RefusesUnsafeFoldersLongCommandLinesAndMissingPackagesWithoutRunningAnything) {
  TempDir dir;
  // A quote, a line break or a tab in the folder is refused before anything starts, and so is a
  // 900-character folder that makes the command line too long.
  const std::string cases[] = {dir / "a\"b", dir / "line\nbreak", dir / "tab\there",
                               dir.path() + "/" + std::string(900, 'd')};
  for (const std::string& folder : cases) {
    SetupRun run;
    run.Run(dir, "touch " + dir.path() + "/ran\n", folder);
    EXPECT_EQ(run.events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, IST_CODE_FAIL}))
        << folder.substr(0, 60);
    // Value 2 marks a setup that could not be started, as opposed to 3 for one that ended badly.
    EXPECT_EQ(run.events.WithCode(IST_CODE_FAIL)[0].value, 2.0);
    // The "ran" file would exist if the script had run at all.
    EXPECT_FALSE(platform::PathExists(dir / "ran")) << folder.substr(0, 60);
  }
  SetupRun missing;
  // A package path that does not exist fails in the same way, with value 2.
  missing.package = dir / "absent.exe";
  missing.RunPackage(dir / "f");
  EXPECT_EQ(missing.events.WithCode(IST_CODE_FAIL).at(0).value, 2.0);
  // A file in no format the system runs is refused by the system when it is started from its
  // descriptor: that too is a setup that could not be started, not one that ended badly.
  SetupRun garbage;
  garbage.package = WriteFile(dir / "garbage.exe", "no program at all\n");
  garbage.RunPackage(dir / "f");
  EXPECT_EQ(garbage.events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, IST_CODE_FAIL}));
  EXPECT_EQ(garbage.events.WithCode(IST_CODE_FAIL).at(0).value, 2.0);
}

TEST(CInstallerRun, ASecondRunWaitsForTheFirstToEnd) {
  TempDir dir;
  EventRecorder events;
  std::string package = PlaceScriptedChild(dir / "p.exe", "sleep 300\n");
  auto installer = std::make_unique<CInstaller>(events.Callback(), "\"" + package + "\"", "", false, false, false);
  installer->Run();
  // The second Run does not start its worker until the first worker has ended, so the events of
  // the two runs never interleave.
  installer->Run();
  installer.reset();  // waits for the second worker
  EXPECT_EQ(events.Codes(), (std::vector<int>{IST_CODE_START, IST_CODE_PROGRESS, INSTALL_SUCCESS, IST_CODE_START,
                                              IST_CODE_PROGRESS, INSTALL_SUCCESS}))
      << events.Dump();
}

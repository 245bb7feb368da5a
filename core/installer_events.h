// The events that the package runner, the uninstall runner and the orchestrator send to their
// receiver. The event type, `DownloadCallback`, and the download engines' codes 1001 to 1006 live with
// the engine interface.
#pragma once

#include <string>

#include "download/downloader.h"

// One event copied for the thread that follows the run (the reporting thread's text lives only for the
// call).
struct InstallerEvent {
  int code = 0;
  double value = 0.0;
  std::string text;
};

// Package runner.
inline constexpr int IST_CODE_START = 2001;
inline constexpr int IST_CODE_PROGRESS = 2002;
inline constexpr int INSTALL_SUCCESS = 2003;
inline constexpr int IST_CODE_FAIL = 2004;
// Facts reported by the package's setup program (there is no 3006).
inline constexpr int IST_CODE_INST_PATH = 3000;
inline constexpr int IST_CODE_EXE_PATH = 3001;
inline constexpr int IST_CODE_UNINST_EXE = 3002;
inline constexpr int IST_CODE_UNINST_EP = 3003;
inline constexpr int IST_CODE_START_URL = 3004;
inline constexpr int IST_CODE_STARTUP_STYLE = 3005;
inline constexpr int IST_CODE_TOP_SHOW_DETENTION = 3007;
inline constexpr int IST_CODE_FINISH_CLOSE_DETENTION = 3008;
inline constexpr int IST_CODE_MESSAGE = 3009;
// Uninstall runner (5001 is reserved; no runner sends it).
inline constexpr int UNIST_CODE_START = 5001;
inline constexpr int UNIST_CODE_PROGRESS = 5002;
inline constexpr int UNIST_CODE_SUCCESS = 5003;
inline constexpr int UNIST_CODE_FAIL = 5004;
inline constexpr int UNIST_CODE_ERROR = 5005;

// Texts the runners send.
inline constexpr const char* kSetupFailedText = "安装包安装失败";
inline constexpr const char* kUninstallFailedText = "安装包卸载失败";
inline constexpr const char* kUninstallerMissingText = "可执行卸载文件不存在";
// A program that ends without a result line, with a non-zero exit code or by a signal: IST_CODE_FAIL
// or UNIST_CODE_ERROR with this value and text.
inline constexpr double kAbnormalEndValue = 3.0;
inline constexpr const char* kSetupAbnormalEndText = "安装包异常退出";
inline constexpr const char* kUninstallerAbnormalEndText = "卸载程序异常退出";
// A program that wrote nothing for the silence limit before its result line and was ended: IST_CODE_FAIL
// or UNIST_CODE_ERROR with this value and text.
inline constexpr double kSilentValue = 4.0;
inline constexpr const char* kSetupSilentText = "安装包长时间无响应";
inline constexpr const char* kUninstallerSilentText = "卸载程序长时间无响应";

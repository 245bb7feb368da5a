#include "core/child_runner.h"

#include <cstdint>

#include "core/child_process.h"
#include "platform/file_ops.h"
#include "platform/ini_file.h"
#include "utils/debug_log.h"
#include "utils/text.h"
#include "utils/thread.h"

ChildRunner::ChildRunner(DownloadCallback callback, const RunnerProtocol& protocol)
    : callback_(std::move(callback)),
      protocol_(protocol),
      afterResultWaitMs_(kAfterResultWaitMs),
      silenceLimitMs_(kSilenceLimitMs) {}

ChildRunner::~ChildRunner() {
  // The owner closes (the window has gone): a program that has reported its result keeps running on
  // its own instead of keeping the installer alive.
  ownerGone_ = true;
  if (worker_) worker_->Join();
}

void ChildRunner::StartWorker(std::function<void()> body) {
  if (worker_) {
    worker_->Join();
    worker_.reset();
  }
  worker_ = std::make_unique<Utils::Thread>(this, protocol_.threadName, [body = std::move(body)](void*) { body(); });
  worker_->Resume();
}

void ChildRunner::RunProgram(const std::string& commandLine, const std::string& folder, const Prepare& prepare) {
  std::unique_ptr<ChildProcess> child;
  std::unique_ptr<platform::ProgramFile> program;
  try {
    // A quote or a control character in the folder would change what the program is told; such a
    // folder is refused before anything runs.
    if (!IsSafeFolderForCommandLine(folder)) throw Utils::Exception("unsafe folder");
    if (prepare) program = prepare();
    child = std::make_unique<ChildProcess>();
    child->Start(commandLine, program ? program->fd() : -1);
  } catch (const Utils::Exception& e) {
    DEBUG_LOG("%s could not be started: %s\r\n", protocol_.programName, e.what());
    callback_(protocol_.startFailureCode, 2.0, "");
    return;
  }
  OutputLoopRules rules;
  rules.pauseMs = protocol_.pauseMs;
  rules.stopAtResult = protocol_.stopAtResult;
  rules.afterResultWaitMs = afterResultWaitMs_;
  rules.silenceLimitMs = silenceLimitMs_;
  rules.ownerGone = &ownerGone_;
  // Whole lines only, each converted by itself: an "Encode=" line applies from the next line on.
  bool resultLine = FollowChildLines(
      *child, rules, [this](std::string_view line) { return Parse(Utils::FromCodePage(line, codePage_)); });
  if (!child->HasEnded()) {
    DEBUG_LOG("%s has not ended %d ms after its result line; going on without it\r\n", protocol_.programName,
              afterResultWaitMs_);
    return;
  }
  int exitCode = child->Wait();
  bool silenced = child->endedByRunner();
  child.reset();
  if (resultLine) return;
  if (silenced) {
    DEBUG_LOG("%s wrote nothing for %d ms and was ended\r\n", protocol_.programName, silenceLimitMs_);
    callback_(protocol_.failureCode, kSilentValue, protocol_.silentText);
    return;
  }
  // Without a result line, the program's own end decides: a non-zero exit code or a signal is a
  // failure (an unknown code, -1, is not).
  if (exitCode > 0) {
    DEBUG_LOG("%s ended without a result line, exit code %d\r\n", protocol_.programName, exitCode);
    callback_(protocol_.failureCode, kAbnormalEndValue, protocol_.abnormalEndText);
    return;
  }
  callback_(protocol_.successCode, 1.0, "");
}

int ChildRunner::Parse(std::string_view chunk) {
  using namespace line_protocol;
  int result = kNoResult;
  for (std::string_view line : SplitLines(chunk)) {
    const LineRule* rule = FindRule(protocol_.rules, line);
    if (rule == nullptr) continue;
    switch (rule->kind) {
      case LineKind::kNumber: callback_(rule->code, LeadingDouble(Rest(line, *rule)), ""); break;
      case LineKind::kText: {
        std::string value = Value(line, rule->prefix);
        if (rule->prefix == "ExePath=") DEBUG_LOG("ExePath: %s", value.c_str());
        callback_(rule->code, 0.0, value);
        break;
      }
      case LineKind::kPeriod: {
        uint32_t period = static_cast<uint32_t>(platform::ParseLeadingInt(Rest(line, *rule)));
        callback_(rule->code, static_cast<double>(period), "");
        break;
      }
      case LineKind::kError:
        callback_(rule->code, rule->value, Value(line, rule->prefix));
        result = kResultFailure;
        break;
      case LineKind::kState: {
        std::string state = Utils::Trim(Value(line, rule->prefix));
        if (state == "Success") {
          callback_(protocol_.successCode, 0.0, "");
          result = kResultSuccess;
        } else if (state == "Fail") {
          callback_(protocol_.failureCode, 0.0, protocol_.failedText);
          result = kResultFailure;
        }
        break;
      }
      case LineKind::kVersion: LeadingVersion(Rest(line, *rule), versionMajor_, versionMinor_, versionPatch_); break;
      case LineKind::kStyle: {
        std::string style = Utils::Trim(Value(line, rule->prefix));
        double mode = style == "AutoStartup" ? 1.0 : style == "UserStartup" ? 2.0 : 0.0;
        callback_(rule->code, mode, "");
        break;
      }
      case LineKind::kEncoding: {
        std::string encoding = Utils::Trim(Value(line, rule->prefix));
        if (encoding == "UTF8") {
          codePage_ = 65001;
        } else if (encoding == "ACP" || !protocol_.codePageNumbers) {
          codePage_ = 0;
        } else {
          codePage_ = static_cast<unsigned>(platform::ParseLeadingInt(encoding));
        }
        break;
      }
    }
  }
  return result;
}

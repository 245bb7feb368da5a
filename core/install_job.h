// InstallJob: the operations of an installation job that an install session uses. The installer's
// job is the orchestrator (CDownloadInstaller); the interface lets a session be followed through a
// scripted job in its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/downloader.h"

class InstallJob {
 public:
  virtual ~InstallJob() = default;

  // The parameters of the next run (CDownloadInstaller::Init). False while a run is under way.
  virtual bool Init(std::string url, std::string previousFolder, std::string uninstallEntry, std::string folder,
                    bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken) = 0;

  // Starts the run and returns at once; its events reach the job's observer on worker threads.
  virtual bool Start() = 0;

  // Ends the run while it downloads the package, deleting the download's files; nothing more of the run
  // is reported. False (nothing done) when the run is not downloading (CDownloadInstaller::CancelDownload).
  virtual bool CancelDownload() { return false; }

  // The package file of the current run.
  virtual std::string packagePath() const = 0;

  // The bytes of the package on disk so far. Any thread.
  virtual int64_t bytesReceived() const = 0;
  // What the download failure that ended the last run meant; read once its DL_CODE_FAIL has come.
  virtual DownloadFailureKind downloadFailureKind() const { return DownloadFailureKind::kOther; }
};

// The orchestrator, made as the window makes it: with the observer, three empty strings and three
// flags set to true. Destroying the job destroys the orchestrator (which waits for an ending reaction
// and for its workers).
std::unique_ptr<InstallJob> MakeOrchestratorJob(DownloadCallback observer);

#include "core/install_job.h"

#include "core/orchestrator.h"

namespace {

class OrchestratorJob : public InstallJob {
 public:
  explicit OrchestratorJob(DownloadCallback observer)
      : orchestrator_(std::move(observer), "", "", "", true, true, true) {}

  bool Init(std::string url, std::string previousFolder, std::string uninstallEntry, std::string folder,
            bool desktopShortcut, bool quickLaunch, bool adminAccount, bool adminToken) override {
    return orchestrator_.Init(std::move(url), std::move(previousFolder), std::move(uninstallEntry), std::move(folder),
                              desktopShortcut, quickLaunch, adminAccount, adminToken);
  }
  bool Start() override { return orchestrator_.Start(); }
  bool CancelDownload() override { return orchestrator_.CancelDownload(); }
  std::string packagePath() const override { return orchestrator_.packagePath(); }
  int64_t bytesReceived() const override { return orchestrator_.bytesReceived(); }
  DownloadFailureKind downloadFailureKind() const override { return orchestrator_.downloadFailureKind(); }

 private:
  CDownloadInstaller orchestrator_;
};

}  // namespace

std::unique_ptr<InstallJob> MakeOrchestratorJob(DownloadCallback observer) {
  return std::make_unique<OrchestratorJob>(std::move(observer));
}

#include "app/failure_words.h"

std::string DownloadFailureWords(DownloadFailureKind kind) {
  switch (kind) {
    case DownloadFailureKind::kNoDestination: return "没有保存安装包的位置";
    case DownloadFailureKind::kNoSpace: return "磁盘空间不足，无法保存安装包";
    case DownloadFailureKind::kCannotWrite: return "无法写入安装包文件";
    case DownloadFailureKind::kServerStatus: return "服务器返回了错误状态";
    case DownloadFailureKind::kServerOrTransfer: return "服务器返回了错误或中断了传输";
    case DownloadFailureKind::kNoUsableLength: return "服务器没有提供可用的安装包（错误状态或大小不足）";
    case DownloadFailureKind::kTimeout: return "服务器长时间没有响应";
    case DownloadFailureKind::kNoConnection: return "无法连接到下载服务器";
    case DownloadFailureKind::kConnectionBroken: return "下载连接中断";
    case DownloadFailureKind::kSecureConnection: return "无法建立安全连接";
    case DownloadFailureKind::kDigestMismatch: return "下载的安装包与校验值不符";
    case DownloadFailureKind::kHttpLibraryUnavailable: return "无法使用 HTTP 库 (HTTP library unavailable)";
    case DownloadFailureKind::kSignatureInvalid:
      return "安装包的签名缺失或无效，未运行安装包 (package signature missing or invalid)";
    case DownloadFailureKind::kOther: break;
  }
  return "当前网络环境较差，请在网络通畅时进行重试";
}

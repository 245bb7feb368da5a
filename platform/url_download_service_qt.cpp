#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/posix_io.h"
#include "platform/proxy.h"
#include "platform/system_info.h"
#include "platform/url_download_service.h"

namespace platform {
namespace {

thread_local int preparedDepth = 0;

// The one translation of Qt's network errors into the service's numbers.
int32_t ResultOfNetworkError(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::NoError: return kUrlOk;
    case QNetworkReply::OperationCanceledError: return kUrlAbort;
    case QNetworkReply::ConnectionRefusedError: return kUrlCannotConnect;
    case QNetworkReply::HostNotFoundError: return kUrlResourceNotFound;
    case QNetworkReply::TimeoutError: return kUrlConnectionTimeout;
    case QNetworkReply::SslHandshakeFailedError: return kUrlSecurityProblem;
    case QNetworkReply::ProtocolUnknownError: return kUrlUnknownProtocol;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return kUrlRedirectFailed;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProtocolFailure: return kUrlDownloadFailure;
    default: break;
  }
  // Every answer of 400 or more from the server (content, server and protocol errors).
  if ((error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
      (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)) {
    return kUrlDownloadFailure;
  }
  return kUrlFail;
}

int32_t ResultOfErrno(int err) { return HresultFromWin32(WindowsErrorFromErrno(err)); }

}  // namespace

bool InitializeUrlDownloadThread() {
  if (QCoreApplication::instance() == nullptr) return false;
  ++preparedDepth;
  return true;
}

void UninitializeUrlDownloadThread() {
  if (preparedDepth > 0) --preparedDepth;
}

namespace {

constexpr int kMaxRedirects = 50;

// The proxy the environment names for `address`, as libcurl reads it (platform/proxy.h); false for
// one Qt cannot speak to (only HTTP and SOCKS 5 proxies), which fails the download rather than going
// around the proxy the user set.
bool ProxyFor(const QUrl& address, QNetworkProxy& proxy) {
  std::string named = ProxyForUrl(address.scheme().toStdString(), address.host().toStdString());
  if (named.empty()) {
    proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    return true;
  }
  QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(named), QUrl::TolerantMode);
  QString scheme = url.scheme().toLower();
  QNetworkProxy::ProxyType type = scheme == "http"                            ? QNetworkProxy::HttpProxy
                                  : scheme == "socks5" || scheme == "socks5h" ? QNetworkProxy::Socks5Proxy
                                                                              : QNetworkProxy::DefaultProxy;
  if (!url.isValid() || url.host().isEmpty() || type == QNetworkProxy::DefaultProxy) return false;
  proxy = QNetworkProxy(type, url.host(), static_cast<quint16>(url.port(1080)),  // libcurl's default port
                        url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
  return true;
}

bool IsRedirect(QNetworkReply* reply) {
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 300 && status < 400 && reply->hasRawHeader("Location");
}

}  // namespace

int32_t UrlDownloadToFile(const std::string& url, const std::string& path, const UrlProgressCallback& progress,
                          const UrlDownloadOptions& options) {
  if (preparedDepth == 0 || QCoreApplication::instance() == nullptr) return kUrlNotInitialized;
  QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode);
  if (!address.isValid() || address.scheme().isEmpty()) return kUrlInvalidUrl;

  std::string temporary = path + ".urldl";
  // Made afresh, never through a link: whatever holds the name (a leftover, or a link planted to make
  // this process overwrite another file) goes first, and a name taken again meanwhile is a failure.
  ::unlink(temporary.c_str());  // nothing there is the usual case
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ResultOfErrno(errno);

  QNetworkAccessManager manager;
  manager.setTransferTimeout(options.transferTimeoutMs);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The system's authorities from wherever this distribution keeps them (Qt's TLS backend looks where
  // the system it was built on does), the extra file's added; peer and host-name verification stay.
  CaStore store = FindSystemCaStore();
  if (!store.bundle.empty()) tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(store.bundle)));
  if (!options.caBundle.empty()) tls.addCaCertificates(QString::fromStdString(options.caBundle));

  int32_t result = kUrlOk;
  bool aborted = false;
  int64_t written = 0;
  for (int hop = 0;; ++hop) {
    QNetworkRequest request(address);
    // Redirects are followed here, not by the stack: a request it re-issues for a redirect loses the
    // reply's bounded read buffer, and the whole body would then pile up in memory.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No whole-body download buffer either.
    request.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, 0);
    if (address.scheme() == "https") request.setSslConfiguration(tls);
    QNetworkProxy proxy;
    if (!ProxyFor(address, proxy)) {
      result = kUrlCannotConnect;
      break;
    }
    manager.setProxy(proxy);

    QEventLoop loop;
    QNetworkReply* reply = manager.get(request);
    // The body goes to the file as it comes; a bounded buffer keeps memory flat in the file's size.
    reply->setReadBufferSize(4 << 20);
    int32_t localError = kUrlOk;
    auto drain = [&] {
      if (!reply->isOpen()) return;  // aborted: nothing more to read
      QByteArray data = reply->readAll();
      if (IsRedirect(reply)) return;  // the body of a redirect is not the file
      if (localError != kUrlOk || data.isEmpty()) return;
      // A body without a known end must not be allowed to fill the disk.
      if (data.size() > options.maxBytes - written) {
        localError = kUrlDownloadFailure;
        reply->abort();
        return;
      }
      if (!posix::WriteAll(fd, data.constData(), static_cast<size_t>(data.size()))) {
        localError = ResultOfErrno(errno);
        reply->abort();
        return;
      }
      written += data.size();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
      if (aborted || !progress || IsRedirect(reply)) return;
      // The maximum is what the server announced; without a Content-Length it stays unknown (0), even
      // when the stack reports the final count as a total at the end.
      bool known = false;
      qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
      if (!known || total < 0 || reply->rawHeader("Content-Encoding").size() > 0) total = 0;
      if (!progress(static_cast<uint64_t>(received), static_cast<uint64_t>(total))) {
        aborted = true;
        reply->abort();
      }
    });
    // Less than a byte per second over a whole period: a server that never answers, or trickles its
    // headers or body, would otherwise hold the transfer for as long as it likes.
    QTimer lowSpeed;
    bool tooSlow = false;
    int64_t writtenAtCheck = written;
    if (options.lowSpeedWindowMs > 0) {
      QObject::connect(&lowSpeed, &QTimer::timeout, &loop, [&] {
        if (written - writtenAtCheck < std::max<int64_t>(1, options.lowSpeedWindowMs / 1000) && !aborted) {
          tooSlow = true;
          reply->abort();
        }
        writtenAtCheck = written;
      });
      lowSpeed.start(options.lowSpeedWindowMs);
    }
    QTimer poll;
    if (options.cancel != nullptr) {
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (options.cancel->load() && !aborted) {
          aborted = true;
          reply->abort();
        }
      });
      poll.start(100);
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    poll.stop();
    lowSpeed.stop();
    drain();

    result = aborted                ? kUrlAbort
             : tooSlow              ? kUrlConnectionTimeout
             : localError != kUrlOk ? localError
                                    : ResultOfNetworkError(reply->error());
    bool redirect = result == kUrlOk && IsRedirect(reply);
    QUrl target = address.resolved(QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::TolerantMode));
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    if (result == kUrlOk && status >= 400) result = kUrlDownloadFailure;
    if (!redirect) break;
    // The same rule as the stack's own: never from HTTPS down to HTTP, only to web addresses.
    bool allowed = target.isValid() && (target.scheme() == "https" || target.scheme() == "http") &&
                   !(address.scheme() == "https" && target.scheme() == "http");
    if (!allowed || hop >= kMaxRedirects) {
      result = kUrlRedirectFailed;
      break;
    }
    address = target;
  }
  if (options.finalUrl != nullptr) *options.finalUrl = address.toEncoded().toStdString();
  if (::close(fd) != 0 && result == kUrlOk) result = ResultOfErrno(errno);
  if (result == kUrlOk && std::rename(temporary.c_str(), path.c_str()) != 0) result = ResultOfErrno(errno);
  if (result != kUrlOk) std::remove(temporary.c_str());  // nothing partial is left behind
  return result;
}

}  // namespace platform

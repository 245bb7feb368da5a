// Shared by the two window programs of the UI benchmark: waits for the first paint of `window`,
// then prints the wall-clock time (ns since the epoch) of the moment the paint was done and the
// peak resident set so far, and ends the program.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget* window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // The paint event is still being delivered; the window is painted once it returns.
      QTimer::singleShot(0, [] {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        std::printf("first-paint-ns %lld\nmaxrss-kb %ld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                    usage.ru_maxrss);
        std::fflush(stdout);
        QApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

// A child program for the runner tests. It reads a script from the file "<own path>.script" and acts
// it out line by line; it records its arguments, one per line, in "<own path>.args".
//   out TEXT    write TEXT to standard output (escapes \n \r \t \\ \xHH), at once
//   err N       write N bytes to standard error
//   fill N C    write N copies of the character C to standard output
//   repeat N T  write N copies of TEXT (escapes as for out) to standard output in one go
//   signal S    end by the signal numbered S
//   sleep MS    pause
//   stdin       read standard input until its end
//   touch PATH  create an empty file (a sign that the script got that far)
//   waitfile P  wait (at most 60 s) until the file P exists
//   pid PATH    write its process id to PATH
//   grandchild PATH  start a process of its own that writes its id to PATH and sleeps for an hour
//   closeout    close standard output
//   exit CODE   end with that code (the default is 0)
//   catch PATH  from now on SIGINT, SIGTERM or SIGHUP writes its number to PATH and ends with 0
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    if (c == 'n')
      out.push_back('\n');
    else if (c == 'r')
      out.push_back('\r');
    else if (c == 't')
      out.push_back('\t');
    else if (c == 'x' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else
      out.push_back(c);
  }
  return out;
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

const char* g_caughtPath = nullptr;

void WriteCaught(int signal) {
  int fd = ::open(g_caughtPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char text[4];
  size_t length = 0;
  if (signal >= 10) text[length++] = static_cast<char>('0' + signal / 10);
  text[length++] = static_cast<char>('0' + signal % 10);
  text[length++] = '\n';
  if (fd >= 0) {
    ssize_t n = ::write(fd, text, length);
    (void)n;
    ::close(fd);
  }
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  {
    std::ofstream args(self + ".args", std::ios::trunc);
    for (int i = 0; i < argc; ++i) args << argv[i] << "\n";
  }
  std::ifstream script(self + ".script");
  std::string line;
  while (std::getline(script, line)) {
    std::string op = line.substr(0, line.find(' '));
    std::string rest = line.size() > op.size() ? line.substr(op.size() + 1) : std::string();
    if (op == "out") {
      WriteAll(1, Unescape(rest));
    } else if (op == "err") {
      WriteAll(2, std::string(std::stoul(rest), 'e'));
    } else if (op == "fill") {
      std::istringstream in(rest);
      size_t count = 0;
      char c = 'x';
      in >> count >> c;
      WriteAll(1, std::string(count, c));
    } else if (op == "repeat") {
      size_t space = rest.find(' ');
      std::string text = Unescape(rest.substr(space + 1));
      std::string all;
      for (size_t n = std::stoul(rest.substr(0, space)); n > 0; --n) all += text;
      WriteAll(1, all);
    } else if (op == "signal") {
      std::signal(std::atoi(rest.c_str()), SIG_DFL);
      std::raise(std::atoi(rest.c_str()));
    } else if (op == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (op == "stdin") {
      char buffer[256];
      while (::read(0, buffer, sizeof(buffer)) > 0) {
      }
    } else if (op == "touch") {
      std::ofstream(rest).flush();
    } else if (op == "waitfile") {
      for (int i = 0; i < 6000 && !std::filesystem::exists(rest); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else if (op == "pid") {
      std::ofstream(rest) << ::getpid() << "\n";
    } else if (op == "grandchild") {
      if (::fork() == 0) {
        std::ofstream(rest) << ::getpid() << "\n";
        ::sleep(3600);
        ::_exit(0);
      }
    } else if (op == "closeout") {
      ::close(1);
    } else if (op == "catch") {
      static std::string caught;
      caught = rest;
      g_caughtPath = caught.c_str();
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, WriteCaught);
    } else if (op == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  return 0;
}

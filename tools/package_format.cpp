#include "tools/package_format.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace package_format {
namespace {

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint64_t GetLE(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::string Header(Kind kind, const std::string& name, uint32_t mode, uint64_t size) {
  std::string h;
  h.push_back(static_cast<char>(kind));
  PutU32(h, static_cast<uint32_t>(name.size()));
  h += name;
  PutU32(h, mode);
  PutU64(h, size);
  return h;
}

bool Copy(std::ifstream& in, std::ofstream& out, uint64_t size) {
  char buffer[65536];
  while (size > 0) {
    size_t chunk = size < sizeof(buffer) ? static_cast<size_t>(size) : sizeof(buffer);
    if (!in.read(buffer, static_cast<std::streamsize>(chunk))) return false;
    out.write(buffer, static_cast<std::streamsize>(chunk));
    size -= chunk;
  }
  return static_cast<bool>(out);
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool IsIconName(const std::string& name) {
  if (name == "scalable.svg") return true;
  if (!name.ends_with(".png")) return false;
  std::string size = name.substr(0, name.size() - 4);
  size_t x = size.find('x');
  if (x == 0 || x == std::string::npos || x + 1 == size.size() || x > 4 || size.size() - x - 1 > 4) return false;
  for (size_t i = 0; i < size.size(); ++i) {
    if (i != x && (size[i] < '0' || size[i] > '9')) return false;
  }
  return true;
}

bool WritePackage(const std::string& stubPath, const std::map<std::string, std::string>& settings,
                  const std::vector<Record>& folders, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& out, std::string& error, const std::vector<Record>& icons) {
  std::ifstream stub(stubPath, std::ios::binary);
  if (!stub) {
    error = "cannot read the setup stub " + stubPath;
    return false;
  }
  std::ofstream package(out, std::ios::binary | std::ios::trunc);
  if (!package) {
    error = "cannot write " + out;
    return false;
  }
  package << stub.rdbuf();
  uint64_t offset = static_cast<uint64_t>(package.tellp());
  std::string text;
  for (const auto& [key, value] : settings) text += key + "=" + value + "\n";
  std::string block = Header(Kind::kSettings, "", 0, text.size()) + text;
  for (const Record& folder : folders) block += Header(Kind::kFolder, folder.name, folder.mode, 0);
  for (const Record& icon : icons) block += Header(Kind::kIcon, icon.name, 0644, icon.bytes.size()) + icon.bytes;
  package.write(block.data(), static_cast<std::streamsize>(block.size()));
  for (const auto& [name, path] : files) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
      error = "cannot read " + path;
      return false;
    }
    uint64_t size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    std::error_code ec;
    auto perms = std::filesystem::status(path, ec).permissions();
    uint32_t mode = ec ? 0644u : (static_cast<uint32_t>(perms) & 0777u);
    std::string h = Header(Kind::kFile, name, mode, size);
    package.write(h.data(), static_cast<std::streamsize>(h.size()));
    if (!Copy(in, package, size)) {
      error = "cannot copy " + path;
      return false;
    }
  }
  uint64_t end = static_cast<uint64_t>(package.tellp());
  std::string trailer;
  PutU64(trailer, offset);
  PutU64(trailer, end - offset);
  trailer.append(kMagic, 8);
  package.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
  package.close();
  if (!package) {
    error = "cannot write " + out;
    return false;
  }
  return true;
}

bool ReadPayload(const std::string& packagePath, Payload& payload, std::string& error) {
  std::ifstream in(packagePath, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot read " + packagePath;
    return false;
  }
  uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  if (fileSize < kTrailerBytes) {
    error = "no payload";
    return false;
  }
  unsigned char trailer[kTrailerBytes];
  in.seekg(static_cast<std::streamoff>(fileSize - kTrailerBytes));
  in.read(reinterpret_cast<char*>(trailer), kTrailerBytes);
  if (!in || std::memcmp(trailer + 16, kMagic, 8) != 0) {
    error = "no payload";
    return false;
  }
  uint64_t offset = GetLE(trailer, 8), size = GetLE(trailer + 8, 8);
  if (offset > fileSize - kTrailerBytes || size != fileSize - kTrailerBytes - offset) {
    error = "damaged payload";
    return false;
  }
  payload = Payload{};
  payload.stubSize = offset;
  uint64_t pos = offset, end = offset + size;
  in.seekg(static_cast<std::streamoff>(pos));
  while (pos < end) {
    unsigned char h[5];
    if (end - pos < 5 || !in.read(reinterpret_cast<char*>(h), 5)) break;
    Record r;
    r.kind = static_cast<Kind>(h[0]);
    uint64_t nameLen = GetLE(h + 1, 4);
    if (nameLen > 4096 || end - pos < 5 + nameLen + 12) break;
    r.name.resize(nameLen);
    unsigned char tail[12];
    if (!in.read(r.name.data(), static_cast<std::streamsize>(nameLen)) || !in.read(reinterpret_cast<char*>(tail), 12))
      break;
    r.mode = static_cast<uint32_t>(GetLE(tail, 4));
    r.size = GetLE(tail + 4, 8);
    pos += 5 + nameLen + 12;
    r.offset = pos;
    if (r.size > end - pos) break;
    if (r.kind == Kind::kSettings) {
      std::string text(r.size, '\0');
      if (!in.read(text.data(), static_cast<std::streamsize>(r.size))) break;
      size_t start = 0;
      while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos) payload.settings[line.substr(0, eq)] = line.substr(eq + 1);
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
    } else if (r.kind == Kind::kIcon) {
      if (!IsIconName(r.name) || r.size > kMaxIconBytes) {
        error = "damaged icon record: " + r.name;
        return false;
      }
      r.bytes.resize(r.size);
      if (!in.read(r.bytes.data(), static_cast<std::streamsize>(r.size))) break;
      payload.icons.push_back(r);
    } else if (r.kind == Kind::kFolder || r.kind == Kind::kFile) {
      if (!IsSafeRelativeName(r.name)) {
        error = "unsafe name in payload: " + r.name;
        return false;
      }
      in.seekg(static_cast<std::streamoff>(pos + r.size));
      payload.entries.push_back(r);
    } else {
      break;
    }
    pos += r.size;
  }
  if (pos != end) {
    error = "damaged payload";
    return false;
  }
  return true;
}

}  // namespace package_format

#include "platform/file.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace bp {

struct PlatformFile {
  std::FILE* stream = nullptr;
  bool injected_error = false;
};

namespace {

thread_local FileFaults t_faults;

// Takes up to count bytes from a budget; returns how many may pass.
size_t budget_take(int64_t& budget, size_t count) {
  if (budget < 0) return count;
  size_t allowed = static_cast<size_t>(budget) < count ? static_cast<size_t>(budget) : count;
  budget -= static_cast<int64_t>(allowed);
  return allowed;
}

}  // namespace

void file_faults_set(const FileFaults& faults) { t_faults = faults; }
void file_faults_clear() { t_faults = FileFaults{}; }

PlatformFile* file_open(const char* path, FileMode mode) {
  if (!path || t_faults.fail_open) return nullptr;
  std::FILE* stream = std::fopen(path, mode == FileMode::read ? "rb" : "wb");
  if (!stream) return nullptr;
  // A directory opens for reading here but holds no bytes: it is no file that can be opened.
  struct stat st;
  if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  auto* f = new (std::nothrow) PlatformFile;
  if (!f) {
    std::fclose(stream);
    return nullptr;
  }
  f->stream = stream;
  return f;
}

size_t file_read(PlatformFile* f, void* buffer, size_t count) {
  if (!f || count == 0) return 0;
  size_t allowed = budget_take(t_faults.read_budget, count);
  size_t n = std::fread(buffer, 1, allowed, f->stream);
  if (allowed < count && n == allowed) f->injected_error = true;
  return n;
}

int file_read_byte(PlatformFile* f) {
  unsigned char byte;
  return file_read(f, &byte, 1) == 1 ? byte : -1;
}

size_t file_write(PlatformFile* f, const void* buffer, size_t count) {
  if (!f || count == 0) return 0;
  size_t allowed = budget_take(t_faults.write_budget, count);
  size_t n = std::fwrite(buffer, 1, allowed, f->stream);
  if (allowed < count) f->injected_error = true;
  return n;
}

bool file_write_byte(PlatformFile* f, uint8_t byte) { return file_write(f, &byte, 1) == 1; }

bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin) {
  if (!f) return false;
  return fseeko(f->stream, static_cast<off_t>(offset),
                origin == FileOrigin::start ? SEEK_SET : SEEK_CUR) == 0;
}

int64_t file_tell(PlatformFile* f) { return f ? static_cast<int64_t>(ftello(f->stream)) : -1; }

int64_t file_length(PlatformFile* f) {
  if (!f) return -1;
  struct stat st;
  if (fstat(fileno(f->stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_eof(PlatformFile* f) { return f && !f->injected_error && std::feof(f->stream); }

bool file_error(PlatformFile* f) { return f && (f->injected_error || std::ferror(f->stream)); }

bool file_close(PlatformFile* f) {
  if (!f) return false;
  bool ok = std::fflush(f->stream) == 0 && !std::ferror(f->stream);
  if (std::fclose(f->stream) != 0) ok = false;
  if (t_faults.fail_close) ok = false;
  delete f;
  return ok;
}

}  // namespace bp

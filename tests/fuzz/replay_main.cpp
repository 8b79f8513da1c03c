// Plain main of a fuzz target: replays every file named on the command line,
// or every file under a named folder, through LLVMFuzzerTestOneInput.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  // An exact-size copy, so reads past the input leave the allocation.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  std::printf("replayed %s (%zu bytes)\n", path.c_str(), exact.size());
  return true;
}

bool replay(const std::string& path, int* count) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "missing %s\n", path.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    ++*count;
    return replay_file(path);
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(dir);
  bool ok = true;
  for (const std::string& name : names) ok = replay(path + "/" + name, count) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  int count = 0;
  for (int i = 1; i < argc; ++i) ok = replay(argv[i], &count) && ok;
  std::printf("%d inputs replayed\n", count);
  return ok ? 0 : 1;
}

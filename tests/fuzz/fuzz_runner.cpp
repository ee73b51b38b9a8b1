// Runs a fuzz target over every file of the folders (or files) given on the command line,
// for builds without a fuzzing engine: the corpus then serves as a regression test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

// Defined by the fuzz target that is linked with this runner.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A folder gives its regular files, without subfolders; any other existing path gives itself. A
// path that cannot be examined gives an empty list, which main treats as an error.
std::vector<std::string> inputs(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode))
        return {path};
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::string full = path + "/" + name;
            struct stat fileStat {};
            if (name != "." && name != ".." && ::stat(full.c_str(), &fileStat) == 0 && S_ISREG(fileStat.st_mode))
                files.push_back(full);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes each run take the inputs in the same one.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::string> files = inputs(argv[i]);
        // A mistyped path or an empty corpus must not pass as a successful test, so the run stops
        // with 2.
        if (files.empty()) {
            std::fprintf(stderr, "no input in %s\n", argv[i]);
            return 2;
        }
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            // The extra parentheses keep this from being read as a function declaration.
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Printed before the call, so when an input crashes the target, the last line names
            // it.
            std::fprintf(stderr, "%s (%zu bytes)\n", file.c_str(), bytes.size());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::fprintf(stderr, "%zu inputs, no failure\n", count);
    return 0;
}

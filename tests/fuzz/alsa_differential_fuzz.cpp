// Differential fuzz target: the sound configuration reader against alsa-lib itself, both over
// alsa-lib's own alsa.conf. Any bytes, split at the first NUL byte into two files loaded one
// after the other, must be refused by both or read alike by both in every node that decides
// the default card; any other disagreement aborts.
//
// Explained, and left out:
// - Input holding '<': alsa-lib follows include directives and opens what they name (and
//   refuses the configuration when it cannot); the reader passes them over on purpose.
// - Nesting beyond kMaxNesting: alsa-lib parses compounds by recursion; measured on an 8 MiB
//   main stack (1.2.8, in a program built with ASan), it reads 50,000 levels of "a{" and
//   overflows its stack at 60,000 (the reader does not recurse). Inputs with more openers than
//   a tenth of that are not given to it.
// - Input holding '?' that the reader refuses: alsa-lib 1.2.8 crashes (it deletes a node it
//   never set) when a compound opened inside a definition that "?" skips is not closed by its
//   own closer before the text ends ("?pcm{a{", "?pcm{a{]", "?pcm{a=1;b{" over a base with a
//   "pcm"; found by this target). The reader refuses every such text.
// - Input that the reader refuses and alsa-lib reads, holding a compound inside an array:
//   alsa-lib 1.2.8 drops the error met inside a compound that is an element of an array when
//   that compound's closer follows, and reads the file on ("a [ [ } ] ]", "a [ [ = ] ]",
//   "a [ [ { } } ] ]"; found by this target). The reader refuses such a file, as alsa-lib
//   refuses the same text one level up ("a [ } ]").
// - alsa-lib's own allocations are not leak-checked (AlsaReference.h): it leaks the name of
//   some definitions it refuses.

#include "AlsaReference.h"
#include "FuzzWorkspace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxNesting = 5000;

bool withinAlsaLibBounds(const std::string& bytes)
{
    if (bytes.find('<') != std::string::npos)
        return false;
    std::size_t openers = 0;
    for (char c : bytes)
        openers += c == '{' || c == '[';
    return openers <= kMaxNesting;
}

// True when a '{' or '[' opens inside an array ('[' ... '[' or '[' ... '{'), outside quotes
// and comments: where alsa-lib 1.2.8 may drop an error.
bool holdsCompoundInArray(const std::string& bytes)
{
    std::vector<char> open;
    char quote = 0;
    bool comment = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (comment) {
            comment = c != '\n';
        } else if (quote != 0) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            comment = true;
        } else if (c == '{' || c == '[') {
            if (!open.empty() && open.back() == '[')
                return true;
            open.push_back(c);
        } else if ((c == '}' || c == ']') && !open.empty()) {
            open.pop_back();
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (qnl::test::quietAlsa(), true);
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!withinAlsaLibBounds(bytes))
        return 0;
    std::vector<std::string> files;
    const std::size_t zero = bytes.find('\0');
    files.push_back(bytes.substr(0, zero));
    if (zero != std::string::npos)
        files.push_back(bytes.substr(zero + 1));
    const std::string ours = qnl::test::readerReading(files);
    if (ours == "refused" && bytes.find('?') != std::string::npos)
        return 0;
    const std::string theirs = qnl::test::alsaLibReading(files);
    if (ours == "refused" && theirs != "refused" && holdsCompoundInArray(bytes))
        return 0;
    if (theirs != ours)
        qnl::fuzz::fail("alsa-lib reads \"" + theirs + "\", the reader \"" + ours + "\"");
    return 0;
}

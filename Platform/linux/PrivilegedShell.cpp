/*
 * Takes the quoted command out of one fixed statement form and runs it through /bin/sh, with an
 * elevation program in front unless the process already counts as administrator. commandOfScript
 * moves a single position through the text with expectWord, and executeScript starts a process
 * after that parse has succeeded. Failures of parsing, starting and running come back as an empty
 * optional, with a message and a number in the caller's map when one was given.
 */
#include "platform/PrivilegedShell.h"

#include "PlainText.h"
#include "ChildProcess.h"
#include "platform/Overrides.h"

#include <cstring>
#include <unistd.h>

namespace qnl::platform {

namespace {

const char* const kDefaultElevation = "/usr/bin/pkexec";
const char* const kShell = "/bin/sh";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the characters of `word` at pos, followed by a blank or the end; advances past both.
bool expectWord(const std::string& text, std::size_t& pos, const char* word, bool needBlankAfter)
{
    const std::size_t length = std::strlen(word);
    if (text.compare(pos, length, word) != 0)
        return false;
    pos += length;
    // Without this test "doshell" would pass as "do" followed by "shell". A failure here leaves
    // pos already advanced, so the caller has to give up, as commandOfScript does.
    if (needBlankAfter && (pos >= text.size() || !isBlank(text[pos])))
        return false;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return true;
}

// Replaces the whole map, so entries left from an earlier call do not survive.
void fail(std::map<std::string, std::string>* errorInfo, const std::string& message, int number)
{
    if (errorInfo == nullptr)
        return;
    *errorInfo = {{PrivilegedShell::messageKey, message}, {PrivilegedShell::numberKey, std::to_string(number)}};
}

} // namespace

std::optional<std::string> PrivilegedShell::commandOfScript(const std::string& source)
{
    const std::string text = trimmed(source);

    std::size_t pos = 0;
    if (!expectWord(text, pos, "do", true) || !expectWord(text, pos, "shell", true) ||
        !expectWord(text, pos, "script", false))
        return std::nullopt;
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    ++pos;
    std::string command;
    bool closed = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c != '\\') {
            command.push_back(c);
            continue;
        }
        if (pos >= text.size())
            return std::nullopt;
        // Undoes the escapes so that the shell gets plain text: echo \"hi\" becomes echo "hi". An
        // unlisted escape such as \x rejects the whole script.
        switch (text[pos++]) {
        case '"': command.push_back('"'); break;
        case '\\': command.push_back('\\'); break;
        case 'n': command.push_back('\n'); break;
        case 'r': command.push_back('\r'); break;
        case 't': command.push_back('\t'); break;
        default: return std::nullopt;
        }
    }
    if (!closed || pos >= text.size() || !isBlank(text[pos]))
        return std::nullopt;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    // The last word needs no blank after it, but pos must then be at the end, so trailing text is
    // refused.
    if (!expectWord(text, pos, "with", true) || !expectWord(text, pos, "administrator", true) ||
        !expectWord(text, pos, "privileges", false) || pos != text.size())
        return std::nullopt;
    return command;
}

std::optional<std::string> PrivilegedShell::executeScript(const std::string& source,
                                                          std::map<std::string, std::string>* errorInfo)
{
    const std::optional<std::string> command = commandOfScript(source);
    if (!command) {
        fail(errorInfo, "the script is not a 'do shell script \"...\" with administrator privileges' statement", -1);
        return std::nullopt;
    }
    const Overrides& set = overrides();
    const std::string elevation = set.elevationProgram.empty() ? kDefaultElevation : set.elevationProgram;
    const std::optional<bool> administrator = set.alreadyAdministrator;
    // An override decides when it is set, even to false; otherwise effective user id 0 counts as
    // administrator.
    const bool direct = administrator ? *administrator : ::geteuid() == 0;
    std::vector<std::string> argv;
    if (!direct)
        argv.push_back(elevation);
    // The command stays one argument after -c, which leaves its spaces and quotes for the shell to
    // interpret.
    argv.insert(argv.end(), {kShell, "-c", *command});

    const child::Result result = child::run(argv, true);
    if (result.startError != 0) {
        fail(errorInfo, "cannot start " + argv.front() + ": " + std::strerror(result.startError), -1);
        return std::nullopt;
    }
    if (result.status != 0) {
        std::string message = result.errorOutput;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        // A silent command that ends with 3 is reported as "the command ended with status 3".
        if (message.empty())
            message = "the command ended with status " + std::to_string(result.status);
        fail(errorInfo, message, result.status);
        return std::nullopt;
    }
    return result.output;
}

} // namespace qnl::platform

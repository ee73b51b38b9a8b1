// Fuzz target for the vetting of a logging configuration, in memory. Every document gets an
// answer (vetted, or refused with a reason); a document vetted for a small stack is vetted for
// a large one; what is handed on is vetted again unchanged. And against the XML reader log4cxx
// itself builds its tree with (apr-util's): the bytes handed on, which lack the comments and
// processing instructions, must give that reader the very tree the document gives it, or the
// same refusal. That reader is safe on any input of this size (it builds its tree without
// recursion and stops at 256 levels of nesting), so every disagreement aborts. And the vetting's
// own reader of the plainest documents against expat alone: both readings give one answer
// (status, reason, bytes handed on, size-rolling appenders).

#include "FuzzWorkspace.h"
#include "LogConfigVariables.h"
#include "LogConfiguration.h"

#include <apr_general.h>
#include <apr_pools.h>
#include <apr_xml.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qnl::fuzz::fail;
using qnl::logging::LogConfiguration;

constexpr std::size_t kSmallStack = 256 * 1024;
constexpr std::size_t kLargeStack = 8 * 1024 * 1024;


struct Apr {
    apr_pool_t* pool = nullptr;
    Apr()
    {
        if (apr_initialize() != APR_SUCCESS || apr_pool_create(&pool, nullptr) != APR_SUCCESS)
            fail("apr cannot start");
    }
};

// The tree apr-util's reader builds, as text in document order; empty when it refuses.
std::string aprTree(apr_pool_t* parent, const std::string& bytes)
{
    apr_pool_t* pool = nullptr;
    if (apr_pool_create(&pool, parent) != APR_SUCCESS)
        fail("apr pool");
    apr_xml_parser* parser = apr_xml_parser_create(pool);
    apr_xml_doc* doc = nullptr;
    std::string tree;
    if (apr_xml_parser_feed(parser, bytes.data(), bytes.size()) == APR_SUCCESS &&
        apr_xml_parser_done(parser, &doc) == APR_SUCCESS && doc != nullptr && doc->root != nullptr) {
        std::vector<const apr_xml_elem*> stack{doc->root};
        while (!stack.empty()) {
            const apr_xml_elem* element = stack.back();
            stack.pop_back();
            tree += "<" + std::to_string(element->ns) + ":" + element->name;
            for (const apr_xml_attr* attribute = element->attr; attribute != nullptr; attribute = attribute->next)
                tree += " " + std::to_string(attribute->ns) + ":" + attribute->name + "=" + attribute->value;
            tree += element->first_child != nullptr ? ">" : "/>";
            if (element->next != nullptr)
                stack.push_back(element->next);
            if (element->first_child != nullptr)
                stack.push_back(element->first_child);
        }
    }
    apr_pool_destroy(pool);
    return tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qnl::fuzz::LogConfigVariables variables;
    static const Apr apr;
    const std::string document(reinterpret_cast<const char*>(data), size);

    const LogConfiguration small = qnl::logging::vetConfiguration(document, kSmallStack);
    const LogConfiguration large = qnl::logging::vetConfiguration(document, kLargeStack);
    const LogConfiguration byExpat =
        qnl::logging::vetConfiguration(document, kLargeStack, qnl::logging::DocumentReader::ExpatOnly);
    if (byExpat.status != large.status || byExpat.problem != large.problem || byExpat.document != large.document ||
        byExpat.sizeRollingAppenders != large.sizeRollingAppenders)
        fail("the plainest documents' reader and expat give two answers");
    for (const LogConfiguration* vetted : {&small, &large}) {
        if (vetted->status == LogConfiguration::Status::Vetted) {
            if (vetted->document.size() > document.size())
                fail("the bytes handed on are longer than the document");
        } else if (vetted->status != LogConfiguration::Status::Refused || vetted->problem.empty()) {
            fail("a document in memory is neither vetted nor refused with a reason");
        }
    }
    if (small.status == LogConfiguration::Status::Vetted && large.status != LogConfiguration::Status::Vetted)
        fail("vetted for a small stack but refused for a large one: " + large.problem);
    if (large.status != LogConfiguration::Status::Vetted)
        return 0;

    const LogConfiguration again = qnl::logging::vetConfiguration(large.document, kLargeStack);
    if (again.status != LogConfiguration::Status::Vetted || again.document != large.document ||
        again.sizeRollingAppenders != large.sizeRollingAppenders)
        fail("the bytes handed on do not vet to themselves");
    if (large.document != document && aprTree(apr.pool, document) != aprTree(apr.pool, large.document))
        fail("log4cxx's reader builds another tree from the bytes handed on");
    return 0;
}

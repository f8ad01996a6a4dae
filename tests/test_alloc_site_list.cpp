// The allocation-site lister (tools/count-alloc-sites.sh) on a small source tree: calls count,
// comments and the allocators' own definitions and declarations do not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns what the command writes to standard output, read in chunks of up to 256 bytes. The exit
// status from pclose is dropped and a failed popen gives an empty string, so callers learn of
// trouble only from the text.
std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace

TEST(AllocSiteList, CallsAfterAReturnTypeStillCount)
{
    const char *data = std::getenv("QZ_TESTDATA");
    if (!data) GTEST_SKIP() << "QZ_TESTDATA is not set";
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string root = std::string(data) + "/alloc_sites";
    const std::string script = std::string(data) + "/../../tools/count-alloc-sites.sh";
    EXPECT_EQ(run("'" + script + "' list '" + root + "' 2>&1"),
              "src/sample.cpp:5  utCalloc\n"
              "src/sample.cpp:6  utStrdup\n"
              "src/sample.cpp:7  utMallocWithCheck\n"
              "src/sample.cpp:8  nyCalloc\n"
              "src/sample.cpp:8  nyMalloc\n"
              "\n"
              "allocation sites: 5\n");
}

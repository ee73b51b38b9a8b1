#pragma once

// The command line of a benchmark whose figures are ratios between benchmarks of one run on a
// shared machine: repetitions (unless the caller asks for a number of them) interleaved at
// random, so that a change of load falls on both sides of a ratio.

#include <cstring>
#include <string>
#include <vector>

class InterleavedArguments {
public:
    InterleavedArguments(int argc, char** argv, int repetitions) : m_args(argv, argv + argc)
    {
        bool given = false;
        for (int i = 1; i < argc; ++i)
            given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        m_repetitions = "--benchmark_repetitions=" + std::to_string(repetitions);
        if (!given)
            m_args.push_back(&m_repetitions[0]);
        m_args.push_back(m_interleaving);
        m_count = static_cast<int>(m_args.size());
        m_args.push_back(nullptr);
    }
    InterleavedArguments(const InterleavedArguments&) = delete;
    InterleavedArguments& operator=(const InterleavedArguments&) = delete;

    int* count() { return &m_count; }
    char** values() { return m_args.data(); }

private:
    std::vector<char*> m_args;
    std::string m_repetitions;
    char m_interleaving[44] = "--benchmark_enable_random_interleaving=true";
    int m_count = 0;
};

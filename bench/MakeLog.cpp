// make_log SIZE_MB OUTPUT [--ipv6]: writes a synthetic access log of about
// SIZE_MB MiB (cut after a whole line) for trying the program and the
// command-line tool on large input; with --ipv6, every other client is an
// IPv6 one.
#include "LogGenerator.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    CLI::App app("Writes a deterministic synthetic web-server access log.");
    std::size_t sizeMb = 0;
    std::string output;
    std::uint64_t seed = 1;
    app.add_option("SIZE_MB", sizeMb, "size in MiB")->required()->check(CLI::Range(1, 1 << 20));
    app.add_option("OUTPUT", output, "file to write (replaced)")->required();
    app.add_option("--seed", seed, "seed of the generator; the same seed gives the same file");
    bool ipv6 = false;
    app.add_flag("--ipv6", ipv6, "write every other client as IPv6, in the forms servers log");
    CLI11_PARSE(app, argc, argv);

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "cannot create " << output << '\n';
        return 1;
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(sizeMb) << 20;
    bench::LogGenerator generator(seed, ipv6);
    std::string block;
    std::string line;
    std::uint64_t written = 0;
    for (bool full = false; !full;) {
        block.clear();
        while (block.size() < (1u << 20)) {
            line.clear();
            generator.AppendLine(line);
            if (written + block.size() + line.size() > limit) {
                full = true;
                break;
            }
            block += line;
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
    out.close();
    if (!out) {
        std::cerr << "cannot write " << output << '\n';
        return 1;
    }
    return 0;
}

// Smoke driver for the loader's fuzz target: feeds the seed descriptions and
// a fixed number of deterministic mutations of each.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Replays seed descriptions through the fuzz entry point in an ordinary program. The main function
// gathers seeds from the files and directories on its command line, then hands over each seed as
// it is, followed by 150 edited copies of it. A fault ends the process inside one of these calls,
// so reaching the closing message is itself the pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Xorshift generator. The state must not start at zero, because shifting and xoring zero gives
// zero again.
struct Rng {
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

void run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (DIR* d = opendir(arg.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.substr(name.size() - 4) == ".xml")
                    seeds.push_back(readFile(arg + "/" + name));
            }
            closedir(d);
        } else {
            std::string text = readFile(arg);
            if (!text.empty())
                seeds.push_back(text);
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed descriptions\n");
        return 1;
    }
    const char* tokens[] = {"<", ">", "</Integer>", "<pValue>Width</pValue>", "0x", "\"", "&amp;", "((", "Name=\"Root\"",
                            "<Group>", "<pIsAvailable>Width</pIsAvailable>", "-1", "99999999999999999999"};
    // The fixed start makes the draws repeat from run to run. The state runs on across seeds, so
    // the mutations of a seed depend on its place in the list.
    Rng rng{0x9E3779B97F4A7C15ull};
    size_t runs = 0;
    for (const std::string& seed : seeds) {
        run(seed);
        ++runs;
        for (int m = 0; m < 150; ++m) {
            std::string s = seed;
            int edits = 1 + static_cast<int>(rng.next() % 4);
            // Up to four edits pile up on one copy. An erase can empty it, and the check on s then
            // stops before a size of zero becomes a divisor.
            for (int k = 0; k < edits && !s.empty(); ++k) {
                size_t pos = rng.next() % s.size();
                switch (rng.next() % 4) {
                case 0: s[pos] = static_cast<char>(rng.next()); break;
                case 1: s.erase(pos, 1 + rng.next() % 64); break;
                case 2: s.insert(pos, tokens[rng.next() % (sizeof(tokens) / sizeof(tokens[0]))]); break;
                case 3: {
                    size_t from = rng.next() % s.size();
                    s.insert(pos, s.substr(from, 1 + rng.next() % 200));
                    break;
                }
                }
            }
            run(s);
            ++runs;
        }
    }
    std::printf("fuzz smoke: %zu inputs, no crash\n", runs);
    return 0;
}

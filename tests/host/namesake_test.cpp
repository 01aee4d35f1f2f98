// An output named through a descriptor (/dev/stdout, /proc/self/fd/N) whose
// file has been moved away from the name the descriptor's link shows: the
// file deleted and another one made as "NAME (deleted)", which is the link's
// text then, or the file renamed and another one made at its old name. The
// output goes where the descriptor points or is refused; the namesake is
// never touched.
#include "program_run.h"

namespace {

struct output_case {
    const char *option;
    const char *prefix;   // before the path in the option's value
    const char *ext;
};

struct descriptor_case {
    const char *path;
    int fd;   // the descriptor it names in the program
};

// The bytes of a file, and which file it is.
struct file_print {
    std::string bytes;
    ino_t ino;
    bool operator==(const file_print &o) const { return bytes == o.bytes && ino == o.ino; }
};

file_print print_of(const std::string &path)
{
    struct stat st;
    return {slurp(path), stat(path.c_str(), &st) == 0 ? st.st_ino : 0};
}

TEST_F(ProgramRun, OutputThroughADescriptorNeverReachesItsNamesake)
{
    use_encoder(k_copying_encoder);
    const output_case outputs[] = {
        {"--wav", "", "wav"},
        {"--screenshot", "1:", "png"},
        {"--record", "", "mp4"},
        {"--dump-misses", "", "txt"},
    };
    const descriptor_case descriptors[] = {{"/dev/stdout", 1}, {"/proc/self/fd/5", 5}};
    for (const output_case &o : outputs) {
        for (const descriptor_case &d : descriptors) {
            for (bool deleted : {true, false}) {
                SCOPED_TRACE(std::string(o.option) + " " + d.path + (deleted ? " deleted" : " renamed"));
                std::string name = dir_ / (std::string("out.") + o.ext);
                std::string moved = dir_ / (std::string("moved.") + o.ext);
                int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                std::string namesake = deleted ? name + " (deleted)" : name;
                if (deleted)
                    ASSERT_EQ(unlink(name.c_str()), 0);
                else
                    ASSERT_EQ(rename(name.c_str(), moved.c_str()), 0);
                // A comment line: the namesake is also a missed-entry list.
                ASSERT_TRUE(write_text_file(namesake, "# namesake\n"));
                file_print before = print_of(namesake);

                pid_t pid = start({"--headless", "--frames", "3", o.option, o.prefix + std::string(d.path)},
                                  {{fd, d.fd}});
                close(fd);
                int rc = finish_within(pid, 60);
                EXPECT_TRUE(print_of(namesake) == before) << "the namesake was written";
                std::vector<std::string> left = {namesake.substr(dir_.path.size() + 1)};
                if (deleted) {
                    EXPECT_EQ(rc, 1) << err();
                    EXPECT_NE(err().find(std::string("error: cannot write ") + d.path + "\n"),
                              std::string::npos)
                        << err();
                } else {
                    EXPECT_EQ(rc, 0) << err();
                    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
                    left.insert(left.begin(), moved.substr(dir_.path.size() + 1));
                    std::string ext = o.ext;
                    size_t size = read_bytes(moved).size();
                    if (ext == "wav") {
                        expect_finished_wav(moved);
                    } else if (ext == "png") {
                        EXPECT_EQ(size, 215347u);
                    } else if (ext == "mp4") {
                        EXPECT_EQ(size, 3u * 286720);
                    }
                }
                EXPECT_EQ(left_behind(), left);
                for (const std::string &n : left)
                    unlink((dir_ / n).c_str());
            }
        }
    }
}

} // namespace

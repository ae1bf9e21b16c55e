// What the command line asks for, as Unix users expect: options first, "--"
// ends them, "-" names the standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Command {
    enum class Action { dialogue, help, version, read_file, refuse };
    Action action = Action::dialogue;
    std::string file;   // read_file: the file's name, "-" for the standard input
    std::string error;  // refuse: the error line
};

// The arguments after the program's name. The first option that settles
// the run (help, version, an unknown one) wins; a second file is refused.
Command command_from(const std::vector<std::string_view>& arguments);

#include "command_line.hpp"

#include "messages.hpp"

Command command_from(const std::vector<std::string_view>& arguments) {
    Command command;
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        const bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
        if (is_option && argument == "--") {
            options_ended = true;
        } else if (is_option && (argument == "-h" || argument == "--help")) {
            return {Command::Action::help, "", ""};
        } else if (is_option && argument == "--version") {
            return {Command::Action::version, "", ""};
        } else if (is_option) {
            return {Command::Action::refuse, "", unknown_option_message(argument)};
        } else if (command.action == Command::Action::read_file) {
            return {Command::Action::refuse, "", extra_argument_message()};
        } else {
            command = {Command::Action::read_file, std::string(argument), ""};
        }
    }
    return command;
}

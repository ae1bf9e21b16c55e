#include "parallel/cgroup.hpp"

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool contains(const std::vector<std::string_view>& items, std::string_view item) {
    for (const std::string_view i : items)
        if (i == item) return true;
    return false;
}

// The path of the process's group in the hierarchy: from the line
// "id:controllers:path" that names the controller (version 1), or the line
// "0::path" (version 2).
std::optional<std::string_view> group_path(std::string_view proc_self_cgroup, std::string_view controller) {
    for (const std::string_view line : split(proc_self_cgroup, '\n')) {
        const std::vector<std::string_view> fields = split(line, ':');
        if (fields.size() < 3) continue;
        const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
        if (controller.empty() ? fields[0] == "0" && fields[1].empty() : contains(split(fields[1], ','), controller))
            return path;
    }
    return std::nullopt;
}

}  // namespace

// A mountinfo line reads "id parent device root mount-point options
// [optional fields] - type source super-options"; the group's directory is
// the mount point followed by the group's path below the mounted root. In a
// container whose hierarchy is mounted from the group itself, the path lies
// outside the mounted root, and the mount point is the group's directory.
std::vector<std::string> cgroup_directories(std::string_view proc_self_cgroup, std::string_view mountinfo,
                                            std::string_view controller) {
    const std::optional<std::string_view> path = group_path(proc_self_cgroup, controller);
    if (!path) return {};
    for (const std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 3 >= fields.size()) continue;
        const std::string_view type = fields[dash + 1];
        const bool wanted = controller.empty()
                                ? type == "cgroup2"
                                : type == "cgroup" && contains(split(fields[dash + 3], ','), controller);
        if (!wanted) continue;
        const std::string_view root = fields[3] == "/" ? "" : fields[3];
        const std::string mount_point(fields[4]);
        std::string directory = mount_point;
        const bool below_root = path->substr(0, root.size()) == root &&
                                (path->size() == root.size() || (*path)[root.size()] == '/');
        if (below_root) directory += path->substr(root.size());
        while (directory.size() > mount_point.size() && directory.back() == '/') directory.pop_back();
        std::vector<std::string> directories{directory};
        while (directory.size() > mount_point.size()) {
            directory.erase(directory.rfind('/'));
            if (directory.size() < mount_point.size()) break;
            directories.push_back(directory);
        }
        return directories;
    }
    return {};
}

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

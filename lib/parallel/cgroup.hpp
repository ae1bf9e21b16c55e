// Where the control group that limits this process keeps its figures (Linux):
// the CPU quota (cpus_allowed.cpp) and the memory limit (memory_available.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The directories of this process's control group for `controller` ("cpu",
// "memory"), its own first, then each parent up to the root of the
// hierarchy: a limit set on any of them applies. From the texts of
// /proc/self/cgroup and /proc/self/mountinfo; version 1 hierarchies (one per
// controller) are looked up by the controller's name, version 2 (one for
// all) by an empty one. Empty when the hierarchy is not mounted.
std::vector<std::string> cgroup_directories(std::string_view proc_self_cgroup, std::string_view mountinfo,
                                            std::string_view controller);

// The whole text of a file, or nothing when it cannot be read.
std::optional<std::string> file_text(const std::string& path);

// The process settings the viewer makes for its web processes before they start.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";

struct DriCase {
  const char* name;
  std::vector<std::string> nodes;  // files in the dri folder; "-" = no folder at all
  const char* cpu_preset;          // the environment's own values, or null
  const char* dmabuf_preset;
  bool asked;             // whether the viewer asks for plain painting
  const char* cpu_after;  // the variables afterwards, or null
  const char* dmabuf_after;
};

void expect_var(const char* var, const char* expected) {
  const char* now = std::getenv(var);
  if (expected) {
    ASSERT_NE(now, nullptr) << var;
    EXPECT_STREQ(now, expected) << var;
  } else {
    EXPECT_EQ(now, nullptr) << var << "=" << now;
  }
}

void preset(const char* var, const char* value) {
  if (value)
    setenv(var, value, 1);
  else
    unsetenv(var);
}

TEST(PlainPainting, FollowsTheRenderNodesAndTheUsersOwnSetting) {
  const DriCase cases[] = {
      {"a GPU's render node", {"card0", "renderD128"}, nullptr, nullptr, false, nullptr, nullptr},
      {"only a display card (no render node)", {"card0"}, nullptr, nullptr, true, "1", "1"},
      {"an empty folder", {}, nullptr, nullptr, true, "1", "1"},
      {"no folder (a container, a VM without GPU)", {"-"}, nullptr, nullptr, true, "1", "1"},
      {"the user asked for GPU painting", {"card0"}, "0", nullptr, false, "0", nullptr},
      {"the user asked for CPU painting with a GPU", {"renderD128"}, "1", nullptr, false, "1", nullptr},
      {"the user asked for the compositor", {"card0"}, nullptr, "0", false, nullptr, "0"},
      {"the user turned the compositor off with a GPU", {"renderD128"}, nullptr, "1", false, nullptr, "1"},
  };
  const fs::path root = fs::temp_directory_path() / ("zv-dri-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    if (c.nodes.empty() || c.nodes[0] != "-") {
      fs::create_directories(root);
      for (const auto& n : c.nodes) std::ofstream(root / n) << "";
    }
    preset(kCpu, c.cpu_preset);
    preset(kNoDmabuf, c.dmabuf_preset);
    EXPECT_EQ(zv::platform::plain_painting_without_gpu(root.c_str()), c.asked);
    expect_var(kCpu, c.cpu_after);
    expect_var(kNoDmabuf, c.dmabuf_after);
  }
  fs::remove_all(root);
  unsetenv(kCpu);
  unsetenv(kNoDmabuf);
}

// A package install puts the executable where its user cannot write: the update
// flow must know before it downloads anything.
TEST(CanReplace, OnlyAnExecutableInAFolderTheUserMayWrite) {
  const fs::path dir = fs::temp_directory_path() / ("zv-replace-" + std::to_string(getpid()));
  fs::create_directories(dir / "rw");
  fs::create_directories(dir / "ro");
  std::ofstream(dir / "rw" / "viewer") << "x";
  EXPECT_TRUE(zv::platform::can_replace((dir / "rw" / "viewer").string()));
  EXPECT_FALSE(zv::platform::can_replace((dir / "rw" / "absent").string()));
  EXPECT_FALSE(zv::platform::can_replace((dir / "none" / "viewer").string()));

  // A read-only folder, seen by a child in a mount namespace of its own (root may
  // write anywhere else, so a mode alone would not show it).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool root = geteuid() == 0;
    if (unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    const std::string rw = (dir / "rw").string(), ro = (dir / "ro").string();
    if (mount(rw.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    if (mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
    _exit(zv::platform::can_replace(ro + "/viewer") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  fs::remove_all(dir);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only folder counts as replaceable";
}

TEST(Sandbox, UnavailableWithoutBubblewrapOrWithAMissingSessionBus) {
  const auto why = zv::platform::sandbox_unavailable("/nonexistent/bwrap", "unix:path=/");
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find("not installed"), std::string::npos) << *why;

  // WebKit's bus proxy cannot start on a socket that is not there, and then ends the program.
  if (access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "no bubblewrap here";
  const fs::path bus = fs::temp_directory_path() / ("zv-bus-" + std::to_string(getpid()));
  std::ofstream(bus) << "";
  const std::string present = "unix:path=" + bus.string() + ",guid=1";
  const std::string missing_buses[] = {"unix:path=/nonexistent/zv-bus", "unix:abstract=/x;unix:path=/nonexistent/bus",
                                      present + ";unix:path=/nonexistent/bus"};
  for (const std::string& address : missing_buses) {
    const auto missing = zv::platform::sandbox_unavailable("/usr/bin/bwrap", address.c_str());
    ASSERT_TRUE(missing.has_value()) << address;
    EXPECT_NE(missing->find("/nonexistent/"), std::string::npos) << *missing;
  }
  // No bus named and none at the usual place: the accessibility bus would be missing too.
  const std::string runtime = (fs::temp_directory_path() / ("zv-run-" + std::to_string(getpid()))).string();
  fs::create_directories(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const auto no_bus = zv::platform::sandbox_unavailable("/usr/bin/bwrap", nullptr);
  ASSERT_TRUE(no_bus.has_value());
  EXPECT_EQ(*no_bus, "no session bus");
  fs::remove_all(runtime);

  // A bus that is there does not stand in the way (whatever the namespaces decide).
  const auto with_bus = zv::platform::sandbox_unavailable("/usr/bin/bwrap", present.c_str());
  EXPECT_TRUE(!with_bus || with_bus->find("session bus") == std::string::npos) << *with_bus;
  fs::remove(bus);
}

}  // namespace

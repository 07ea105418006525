#pragma once
// The window and event operations of the document (window:*, event:emit),
// decoded here over a small interface to the platform's windows; the GTK shell
// is one backend of it, a test fake another.
#include <optional>
#include <string>

#include "app/settings.h"
#include "bridge/router.h"

namespace zv::bridge {

class WindowHost {
 public:
  struct State {
    bool focused = false;
    bool minimized = false;
  };

  virtual ~WindowHost() = default;
  virtual bool exists(const std::string& label) = 0;
  // Creates and shows a window; returns the cause when it cannot.
  virtual std::optional<std::string> create(const app::WindowConfig& cfg) = 0;
  // Closes after the current call has been answered.
  virtual void close(const std::string& label) = 0;
  virtual void keep_above(const std::string& label, bool on) = 0;
  virtual void present(const std::string& label) = 0;
  // Starts moving the window with the pointer; returns the cause when it cannot.
  virtual std::optional<std::string> start_dragging(const std::string& label) = 0;
  virtual void resize(const std::string& label, int width, int height) = 0;
  virtual void move(const std::string& label, int x, int y) = 0;
  virtual State state(const std::string& label) = 0;
  // Delivers an event (its payload as JSON text) to the windows that may receive it.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

// Registers window:create, window:close, window:set_always_on_top, window:set_focus,
// window:start_dragging, window:exists, window:state, window:set_size,
// window:set_position and event:emit. `origin` is the document's origin.
void add_window_operations(Router& router, WindowHost& host, std::string origin);

}  // namespace zv::bridge

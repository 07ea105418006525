/*
 * Stands in for the real window layer so that a test can check which calls were made and in what
 * order. Calls that change a window append one text line to a shared log, while queries answer
 * from fields a test may set beforehand. Creating a window also adds its label, so later existence
 * checks find it.
 */
#pragma once
// A window host for tests: the windows as a list of labels; every call is logged in order.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bridge/window_ops.h"

namespace zv::testing {

struct FakeWindows : bridge::WindowHost {
  std::vector<std::string> labels{"main", "widget"};
  std::vector<std::string> log;
  State widget_state;
  bool exists(const std::string& l) override { return std::find(labels.begin(), labels.end(), l) != labels.end(); }
  std::optional<std::string> create(const app::WindowConfig& c) override {
    log.push_back("create " + c.label + " " + c.url);
    labels.push_back(c.label);
    return std::nullopt;
  }
  // Leaves the label in place, so exists still answers true for it afterwards.
  void close(const std::string& l) override { log.push_back("close " + l); }
  void keep_above(const std::string& l, bool on) override { log.push_back("above " + l + (on ? " on" : " off")); }
  void present(const std::string& l) override { log.push_back("present " + l); }
  std::optional<std::string> start_dragging(const std::string& l) override {
    log.push_back("drag " + l);
    return std::nullopt;
  }
  void resize(const std::string& l, int w, int h) override {
    log.push_back("resize " + l + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void move(const std::string& l, int x, int y) override {
    log.push_back("move " + l + " " + std::to_string(x) + "," + std::to_string(y));
  }
  // Answers the same state for every label.
  State state(const std::string&) override { return widget_state; }
  void emit(const std::string& e, const std::string& p) override { log.push_back("emit " + e + " " + p); }
};

}  // namespace zv::testing

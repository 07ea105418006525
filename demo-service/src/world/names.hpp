#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ds::world {

constexpr int kTeamsPerLeague = 16;

struct Player {
  std::string name;
  std::string pos;  // G, D, M, F
  int number;
};

struct Team {
  int id;
  int league;
  std::string name_en, name_zh;
  double attack, defense;  // multipliers around 1.0
  std::string formation, coach;
  std::vector<Player> squad;
};

struct League {
  int id;
  std::string name_en, name_zh;
  double goals;  // average goals per match
};

struct Roster {
  std::vector<League> leagues;
  std::vector<Team> teams;  // index = team id - 100
  const Team& team(int id) const { return teams.at(static_cast<size_t>(id - 100)); }
};

// The invented competitions and clubs of the demo world.
Roster make_roster(uint64_t seed);

}  // namespace ds::world

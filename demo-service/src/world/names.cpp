/*
 * Builds the leagues, clubs and squads of the demo world from a seed and fixed word tables.
 * make_roster draws the goal average of each league first, then walks the leagues club by club,
 * picking city and suffix by arithmetic and the strengths, formation, coach and squad from the
 * random generator. One generator serves the whole pass, so adding, dropping or reordering a draw
 * changes everything drawn after it for the same seed.
 */
#include "names.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "rng.hpp"

namespace ds::world {
namespace {

struct Pair {
  const char* en;
  const char* zh;
};

// The position in this table plus one is the league id, so reordering entries renumbers the
// leagues.
const Pair kLeagues[] = {
    {"Aurelian Premier League", "奥瑞联超级联赛"}, {"Nordmark First Division", "诺德马克甲级联赛"},
    {"Costa Brava Liga", "科斯塔布拉瓦联赛"},      {"Eastern Seaboard Cup", "东部海岸杯"},
    {"Valdoria Serie A", "瓦尔多利亚甲级联赛"},     {"Highland Championship", "高地冠军联赛"},
    {"Pacific Rim League", "环太平洋联赛"},         {"Meridian Super League", "子午线超级联赛"},
};

const Pair kCities[] = {
    {"Northbridge", "北桥"}, {"Silverport", "银港"},   {"Ashford", "阿什福德"},  {"Redcliff", "红崖"},
    {"Eastvale", "东谷"},    {"Westmoor", "西沼"},     {"Kingsbay", "王湾"},     {"Stonehaven", "石港"},
    {"Rivermouth", "河口"},  {"Greenfield", "绿野"},   {"Ironwood", "铁木"},     {"Goldcrest", "金冠"},
    {"Lakeshore", "湖岸"},   {"Highgate", "高门"},     {"Oakridge", "橡岭"},     {"Sunhill", "日丘"},
    {"Blackwater", "黑水"},  {"Whitecliff", "白崖"},   {"Brightmoor", "明沼"},   {"Falconer", "鹰城"},
    {"Port Alder", "奥德港"}, {"San Lorenzo", "圣洛伦佐"}, {"Valmonte", "瓦尔蒙特"}, {"Castelora", "卡斯特洛拉"},
    {"Montverde", "蒙特维德"}, {"Riva Sol", "里瓦索尔"}, {"Porto Claro", "克拉罗港"}, {"Alcantra", "阿尔坎特拉"},
    {"Nordheim", "诺德海姆"}, {"Fjellby", "峡湾城"},    {"Osterholm", "东岛"},     {"Kaldvik", "卡尔维克"},
    {"Harbin Bay", "海滨湾"}, {"Jadecoast", "玉海岸"},  {"Pearl River", "珠河"},   {"Cloudpeak", "云峰"},
    {"Dragonstone", "龙石"}, {"Lotus Vale", "莲谷"},    {"Tidewater", "潮水"},     {"Emberton", "余烬城"},
};

const Pair kSuffixes[] = {
    {"United", "联"},   {"Rovers", "流浪者"}, {"Athletic", "竞技"}, {"City", "城"},
    {"FC", "FC"},       {"Wanderers", "漫游者"}, {"Albion", "阿尔比恩"}, {"Sporting", "体育"},
    {"Dynamo", "迪纳摩"}, {"Rangers", "流浪"},  {"Olympic", "奥林匹克"}, {"Real", "皇家"},
};

// make_roster indexes the two name tables with the literal bounds 0 to 29 and 0 to 35, so they
// must keep at least 30 and 36 entries.
const char* kFirst[] = {"Adrian", "Bruno", "Carlos", "Dario", "Elias", "Felix", "Goran", "Hugo", "Ivan", "Jonas",
                        "Kai", "Luca", "Marco", "Nico", "Oskar", "Pavel", "Rafael", "Sami", "Teo", "Victor",
                        "Wei", "Yusuf", "Zhang", "Liam", "Mateo", "Noah", "Emil", "Arne", "Jin", "Haruto"};
const char* kLast[] = {"Marlow", "Ferreira", "Lindqvist", "Okafor", "Brandt", "Castell", "Duval", "Eriksen",
                       "Fontaine", "Gallo", "Holm", "Ibarra", "Jansen", "Kovac", "Lemaire", "Moreau", "Novak",
                       "Ortega", "Petrov", "Quinn", "Rossi", "Santos", "Tanaka", "Ueda", "Varga", "Weber",
                       "Xavier", "Yilmaz", "Zeller", "Chen", "Liu", "Park", "Silva", "Costa", "Berg", "Dahl"};

const char* kFormations[] = {"4-3-3", "4-4-2", "4-2-3-1", "3-5-2", "3-4-3", "5-3-2", "4-1-4-1"};

}  // namespace

Roster make_roster(uint64_t seed) {
  Roster r;
  Rng rng(hash_of(seed, 0x5eed));
  const int n_leagues = static_cast<int>(std::size(kLeagues));
  for (int i = 0; i < n_leagues; ++i)
    r.leagues.push_back({i + 1, kLeagues[i].en, kLeagues[i].zh, rng.uniform(2.35, 3.05)});
  const int per_league = kTeamsPerLeague;
  const int n_cities = static_cast<int>(std::size(kCities));
  const int n_suffix = static_cast<int>(std::size(kSuffixes));
  // Roster::team finds a club at id - 100, so ids must start at 100 and rise by one with each
  // push.
  int id = 100;
  // City and suffix pairs name one club only: two clubs of one name in two
  // leagues read as one club playing two matches at once.
  std::set<std::pair<int, int>> taken;
  for (int l = 0; l < n_leagues; ++l) {
    for (int k = 0; k < per_league; ++k) {
      // 128 clubs share 40 cities, so a city comes up three or four times, well within the 12
      // suffixes; the search for a free suffix below therefore ends.
      int c = (l * per_league + k) % n_cities;
      // Example for city 0: slot 0 gets suffix 0, slot 40 (l=2, k=8) gets 71 % 12 = 11. Slot 80
      // (l=5, k=0) computes 35 % 12 = 11, finds 11 and then 0 taken, and settles on 1.
      int s = (l * 5 + k * 7 + (l * per_league + k) / n_cities * 5) % n_suffix;
      while (!taken.insert({c, s}).second) s = (s + 1) % n_suffix;
      Team t;
      t.id = id++;
      t.league = l + 1;
      t.name_en = std::string(kCities[c].en) + " " + kSuffixes[s].en;
      t.name_zh = std::string(kCities[c].zh) + kSuffixes[s].zh;
      // q is the club's overall strength and enters attack and defense with opposite signs, so a
      // strong club scores more and concedes less. Without the smaller noise terms, q = 0.18 gives
      // attack 1.20 and defense 0.84; exp keeps both positive.
      double q = rng.normal() * 0.18;
      t.attack = std::exp(q + rng.normal() * 0.07);
      t.defense = std::exp(-q + rng.normal() * 0.07);  // lower concedes less
      t.formation = kFormations[rng.range(0, static_cast<int>(std::size(kFormations)) - 1)];
      t.coach = std::string(kFirst[rng.range(0, 29)]) + " " + kLast[rng.range(0, 35)];
      // 24-man squad: 3 G, 8 D, 8 M, 5 F.
      const char* pos_plan = "GGGDDDDDDDDMMMMMMMMFFFFF";
      std::vector<int> used;
      for (int p = 0; pos_plan[p]; ++p) {
        int num;
        do {
          // The first keeper gets number 1, and the others draw from 2 upwards, so it stays his.
          // The 23 others have 39 numbers to choose from, so redrawing duplicates comes to an end.
          num = pos_plan[p] == 'G' && p == 0 ? 1 : rng.range(2, 40);
        } while (std::find(used.begin(), used.end(), num) != used.end());
        used.push_back(num);
        // Only the initial of the first name is kept, as in "A. Marlow". Names may repeat within a
        // squad; the shirt number is what is unique there.
        std::string nm = std::string(1, kFirst[rng.range(0, 29)][0]) + ". " + kLast[rng.range(0, 35)];
        t.squad.push_back({nm, std::string(1, pos_plan[p]), num});
      }
      r.teams.push_back(std::move(t));
    }
  }
  return r;
}

}  // namespace ds::world

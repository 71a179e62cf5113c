// A fleet of agents on one static file host, over a fake clock: the agent's
// own schedule (NextProbeAt, the spread, the interval's random part, a busy
// server's Retry-After) and rollout rules, for a million installs.
//
//   fleet [--agents N] [--spread SECONDS] [--out DIR]
//
// Every install's computer starts its agent in a 10-minute log-on wave at
// 9:00 and ends it at 18:00; the interval is one day. Three days run in to
// reach the fleet's steady state, then the measured day: a release at 10:00
// reaching 10 % of installs, 50 % from 10:00 the next day, 100 % the day
// after, and a server that answers 503 with Retry-After: 3600 from 10:00 to
// 10:30 on the first day. The fleet runs with the default spread (no
// ProbeSpreadSeconds), with the old default (ProbeSpreadSeconds=600), with
// the spread off (the baseline) and, with --spread, with a publisher's
// setting. Prints the figures; DIR/fleet.svg (and fleet.png when
// rsvg-convert is there) plots the requests per minute.
#include "autoupdate/ProbeSchedule.h"
#include "autoupdate/ProbeRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kRunInDays = 3;
constexpr int64_t kDays = kRunInDays + 4;
constexpr int64_t kRelease = kRunInDays * kDay + 10 * 3600; // 10:00 of the measured day
constexpr int64_t kBusyFrom = kRelease, kBusyTo = kRelease + 1800;
constexpr int64_t kRetryAfter = 3600;
constexpr int64_t kStartUpDelay = 4; // the agent's first tick that may probe

int RolloutPercentAt(int64_t t) {
  if (t < kRelease) return -1; // not released
  if (t < kRelease + kDay) return 10;
  if (t < kRelease + 2 * kDay) return 50;
  return 100;
}

int64_t LogOn(uint64_t install, int64_t day) {
  return day * kDay + 9 * 3600 + static_cast<int64_t>(MixBits(install * 31 + day) % 600);
}
int64_t LogOff(int64_t day) {
  return day * kDay + 18 * 3600;
}

struct Agent {
  uint64_t install = 0;
  int64_t probeLast = 0;
  int64_t spreadUntil = 0;
  int64_t serverNotBefore = 0;
  int32_t version = 1;
};

struct Result {
  std::vector<uint32_t> perSecond; // requests of the INFO file
  std::vector<uint32_t> updates;   // UPDATE downloads per hour
  uint64_t requests = 0, busyAnswers = 0, insideRetry = 0, checkedInsideRetry = 0;
};

Result Run(size_t count, int64_t spread) {
  Result r;
  r.perSecond.assign(kDays * kDay, 0);
  r.updates.assign(kDays * 24, 0);
  std::vector<Agent> agents(count);
  using Event = std::pair<int64_t, uint32_t>; // time, agent
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> due;
  const auto shot = [&](const Agent& a, int64_t now) {
    TShotInput in;
    in.probeInterval = kDay;
    in.probeLast = a.probeLast;
    in.now = now;
    in.spreadWidth = spread;
    in.spreadUntil = a.spreadUntil;
    in.installNumber = a.install;
    in.serverNotBefore = a.serverNotBefore;
    return in;
  };
  // The agent's process starts (at log-on, or after an update): the next
  // tick it may probe on, and its first delay.
  const auto start = [&](Agent& a, uint32_t i, int64_t at, int64_t day) {
    const int64_t first = at + kStartUpDelay;
    a.spreadUntil = 0;
    a.spreadUntil = SpreadUntilOf(shot(a, first), NextProbeAt(shot(a, first)),
                                  MixBits(a.install ^ static_cast<uint64_t>(at)));
    const int64_t when = std::max(first, NextProbeAt(shot(a, first)));
    if (when < LogOff(day)) due.push({when, i});
  };
  for (uint32_t i = 0; i < count; ++i) {
    Agent& a = agents[i];
    a.install = MixBits(i + 1) % 0xFFFFFFFFull + 1;
    // Probed once before the run, at some time of its first day.
    a.probeLast = LogOn(a.install, 0) - kDay + static_cast<int64_t>(MixBits(a.install) % 3600);
  }
  for (int64_t day = 0; day < kDays; ++day) {
    for (uint32_t i = 0; i < count; ++i)
      start(agents[i], i, LogOn(agents[i].install, day), day);
    while (!due.empty() && due.top().first < LogOff(day)) {
      const auto [t, i] = due.top();
      due.pop();
      Agent& a = agents[i];
      // The agent's own rule says whether it asks now.
      if (ShotTimeStatusOf(shot(a, t)) == shNone) continue;
      ++r.requests;
      ++r.perSecond[t];
      ++r.checkedInsideRetry;
      if (t < a.serverNotBefore) ++r.insideRetry;
      a.probeLast = t;
      if (t >= kBusyFrom && t < kBusyTo) {
        ++r.busyAnswers;
        a.serverNotBefore = t + kRetryAfter;
      } else {
        const int percent = RolloutPercentAt(t);
        if (percent >= 0 && a.version == 1 &&
            InRollout(RolloutBucket(a.install, 2), percent, 0, t)) {
          ++r.updates[t / 3600];
          a.version = 2;
          start(a, i, t + 60, day); // the agent restarts after the setup
          continue;
        }
      }
      const int64_t next = NextProbeAt(shot(a, t + 1));
      if (next < LogOff(day)) due.push({std::max(next, t + 1), i});
    }
    while (!due.empty())
      due.pop();
  }
  return r;
}

// Requests per second: the peak, and the mean over a span.
uint32_t Peak(const Result& r, int64_t from, int64_t to) {
  return *std::max_element(r.perSecond.begin() + from, r.perSecond.begin() + to);
}
double Mean(const Result& r, int64_t from, int64_t to) {
  uint64_t n = 0;
  for (int64_t t = from; t < to; ++t)
    n += r.perSecond[t];
  return static_cast<double>(n) / static_cast<double>(to - from);
}

std::string Clock(int64_t t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "day %lld %02lld:%02lld",
                static_cast<long long>(t / kDay - kRunInDays + 1),
                static_cast<long long>(t % kDay / 3600), static_cast<long long>(t % 3600 / 60));
  return buf;
}

struct Line {
  const Result* result;
  std::string label;
  const char* colour;
};

// Requests per minute over the measured day's morning, one line per run.
void Plot(const std::vector<Line>& lines, const std::string& dir) {
  const int64_t from = kRunInDays * kDay + 8 * 3600 + 30 * 60, minutes = 4 * 60;
  std::vector<std::vector<double>> series;
  double top = 1;
  for (const Line& l : lines) {
    std::vector<double> m(minutes, 0);
    for (int64_t i = 0; i < minutes; ++i)
      for (int64_t s = 0; s < 60; ++s)
        m[i] += l.result->perSecond[from + i * 60 + s];
    top = std::max(top, *std::max_element(m.begin(), m.end()));
    series.push_back(std::move(m));
  }
  const int W = 900, H = 420, L = 70, R = 20, T = 40, B = 50;
  const auto x = [&](int64_t i) { return L + (W - L - R) * static_cast<double>(i) / minutes; };
  const auto y = [&](double v) { return H - B - (H - T - B) * v / top; };
  const std::string path = dir + "/fleet.svg";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
               "font-family='sans-serif' font-size='13'>\n<rect width='100%%' height='100%%' "
               "fill='white'/>\n",
               W, H);
  std::fprintf(f,
               "<text x='%d' y='22' font-size='15'>INFO requests per minute, 1,000,000 agents, "
               "log-on 9:00-9:10, server busy 10:00-10:30</text>\n",
               L);
  std::fprintf(f, "<rect x='%.1f' y='%d' width='%.1f' height='%d' fill='#fde2e2'/>\n", x(90), T,
               x(120) - x(90), H - T - B);
  for (int64_t i = 0; i <= minutes; i += 30) {
    std::fprintf(f, "<line x1='%.1f' y1='%d' x2='%.1f' y2='%d' stroke='#ddd'/>\n", x(i), T, x(i),
                 H - B);
    std::fprintf(f, "<text x='%.1f' y='%d' text-anchor='middle'>%lld:%02lld</text>\n", x(i),
                 H - B + 18, static_cast<long long>(8 + (30 + i) / 60),
                 static_cast<long long>((30 + i) % 60));
  }
  for (int k = 0; k <= 4; ++k) {
    const double v = top * k / 4;
    std::fprintf(f, "<text x='%d' y='%.1f' text-anchor='end'>%.0f</text>\n", L - 6, y(v) + 4, v);
    std::fprintf(f, "<line x1='%d' y1='%.1f' x2='%d' y2='%.1f' stroke='#eee'/>\n", L, y(v), W - R,
                 y(v));
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    std::fprintf(f, "<polyline fill='none' stroke='%s' stroke-width='2' points='", lines[n].colour);
    for (int64_t i = 0; i < minutes; ++i)
      std::fprintf(f, "%.1f,%.1f ", x(i), y(series[n][i]));
    std::fprintf(f, "'/>\n<text x='%d' y='%d' fill='%s'>%s</text>\n", W - 330,
                 T + 20 + 18 * static_cast<int>(n), lines[n].colour, lines[n].label.c_str());
  }
  std::fprintf(f, "</svg>\n");
  std::fclose(f);
  const std::string png = dir + "/fleet.png";
  const std::string cmd = "rsvg-convert '" + path + "' -o '" + png + "' 2>/dev/null";
  if (std::system(cmd.c_str()) == 0)
    std::printf("  plot: %s\n", png.c_str());
  else
    std::printf("  plot: %s (rsvg-convert, from scripts/bootstrap.sh, makes a PNG of it)\n",
                path.c_str());
}

} // namespace

int main(int argc, char** argv) {
  size_t agents = 1000000;
  int64_t chosen = 0; // --spread: a publisher's setting, run besides
  std::string out = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--agents")
      agents = std::strtoull(argv[i + 1], nullptr, 10);
    else if (k == "--spread")
      chosen = std::strtoll(argv[i + 1], nullptr, 10);
    else if (k == "--out")
      out = argv[i + 1];
  }
  std::printf("== fleet: %zu agents, log-on 9:00-9:10, off at 18:00, interval 1 day, %lld days "
              "run in\n",
              agents, static_cast<long long>(kRunInDays));
  constexpr int64_t kOldDefault = 600; // every start waited 0-600 s
  const Result with = Run(agents, kSpreadByInterval);
  const Result old = Run(agents, kOldDefault);
  const Result without = Run(agents, 0);
  Result own;
  if (chosen > 0) own = Run(agents, chosen);
  const int64_t day = kRunInDays * kDay;
  const int64_t waveFrom = day + 9 * 3600, waveTo = day + 9 * 3600 + 3600;
  const uint32_t base = Peak(without, waveFrom, waveTo);
  std::printf("  log-on hour (9:00-10:00) of the measured day, INFO requests per second:\n");
  std::printf("    without spread (ProbeSpreadSeconds=0): peak %u, mean %.1f\n", base,
              Mean(without, waveFrom, waveTo));
  const auto row = [&](const Result& r, const std::string& name) {
    const uint32_t peak = Peak(r, waveFrom, waveTo);
    std::printf("    %s: peak %u, mean %.1f, %.1f times lower\n", name.c_str(), peak,
                Mean(r, waveFrom, waveTo), static_cast<double>(base) / std::max(1u, peak));
  };
  row(old, "old default (every start 0-600 s)");
  row(with, "default (a due probe waits 0-6 h)");
  if (chosen > 0) row(own, "ProbeSpreadSeconds=" + std::to_string(chosen));
  std::printf("    goal: the default's peak at least 10 times lower\n");
  std::printf("  the whole measured day: peak %u / %u / %u per second, %.0f / %.0f / %.0f requests "
              "(default / old default / without)\n",
              Peak(with, day, day + kDay), Peak(old, day, day + kDay),
              Peak(without, day, day + kDay), Mean(with, day, day + kDay) * kDay,
              Mean(old, day, day + kDay) * kDay, Mean(without, day, day + kDay) * kDay);
  for (const Result* r : {&with, &without}) {
    uint64_t inHour = 0;
    for (int64_t t = kBusyFrom; t < kBusyFrom + 3600; ++t)
      inHour += r->perSecond[t];
    std::printf(
        "  busy server (%s): %llu answers of 503 from 10:00 to 10:30; requests 10:00-11:00 "
        "%llu; requests inside an agent's own Retry-After time: %llu\n",
        r == &with ? "default" : "without spread", static_cast<unsigned long long>(r->busyAnswers),
        static_cast<unsigned long long>(inHour), static_cast<unsigned long long>(r->insideRetry));
  }
  std::printf("  UPDATE downloads per hour (default), by stage:\n");
  for (int stage = 0; stage < 3; ++stage) {
    const int64_t from = (kRelease + stage * kDay) / 3600;
    uint64_t total = 0, peak = 0;
    int64_t peakAt = from;
    for (int64_t h = from; h < from + 24; ++h) {
      total += with.updates[h];
      if (with.updates[h] > peak) peak = with.updates[h], peakAt = h;
    }
    std::printf("    %3d %% from %s: %llu downloads, at most %llu in one hour (%s)\n",
                stage == 0   ? 10
                : stage == 1 ? 50
                             : 100,
                Clock(from * 3600).c_str(), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(peak), Clock(peakAt * 3600).c_str());
  }
  // The buckets of the first 10,000 installs.
  int in10 = 0, in50 = 0;
  for (uint64_t i = 1; i <= 10000; ++i) {
    const int b = RolloutBucket(MixBits(i) % 0xFFFFFFFFull + 1, 2);
    in10 += b < 10;
    in50 += b < 50;
  }
  std::printf("  rollout buckets of 10,000 installs: %.2f %% below 10, %.2f %% below 50 (goal: "
              "within 1 point)\n",
              in10 / 100.0, in50 / 100.0);
  std::vector<Line> lines = {{&without, "without spread", "#c0392b"},
                             {&old, "old default: every start 0-600 s", "#b9770e"},
                             {&with, "default: a due probe 0-6 h", "#2471a3"}};
  if (chosen > 0)
    lines.push_back({&own, "every start 0-" + std::to_string(chosen) + " s", "#1e8449"});
  Plot(lines, out);
  return 0;
}

#include "soak/world.h"

#include "soak/cme_calendar.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace quillon::soak {
namespace {

using namespace std::chrono;

// Every price step of the day session, New York time: 09:30 to 16:00 every 10 minutes. The
// end-of-day exit's condition (15:59) is released by the 16:00 step. The night's steps are 30
// minutes apart, the last hour's 20.
constexpr int OPEN_MINUTE = 9 * 60 + 30;
constexpr int CLOSE_MINUTE = 16 * 60;
constexpr int STEP_MINUTES = 10;
// The night strategy's evening: its entry between these (New York minutes of the evening's day),
// its end-of-day exit at 23:59 released by the step at midnight.
constexpr int EVENING_ENTRY_FIRST = 19 * 60 + 5;
constexpr int EVENING_LAST_JUMP = 23 * 60 + 30;  // the last night step before the exit
constexpr int NIGHT_STEP_MINUTES = 30;

// What the host does with the night strategy on one evening; drawn on the evening's day, played
// in the next day's night (whose prices begin that evening at 18:00).
struct EveningPlan {
  bool on = false;
  bool over_midnight = false;  // the gateway's restart over midnight follows the entry
  int minute = 0;              // the entry, minutes of the evening's New York day
  long side = 1;
  bool jump = false;        // another evening: the market goes through the stop before the exit
  int jump_steps = 1;       // night steps after the entry's
  std::size_t restart = 0;  // over midnight: the restart's index among the events
};

std::string signal_line(const std::string& symbol, long position, double price, double atr,
                        const std::string& strategy) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"contract\": \"%s\", \"position\": %ld, \"price\": %.2f, \"atr20\": %.1f, "
                "\"strategy\": \"%s\"}",
                symbol.c_str(), position, price, atr, strategy.c_str());
  return text;
}

// A deterministic stream of choices; std::uniform_*_distribution are not the same on every
// standard library, so the world draws from the engine's raw output only.
class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  double unit() { return static_cast<double>(engine_()) / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

struct Builder {
  const WorldOptions& o;
  Dice dice;
  std::vector<WorldEvent> events;
  long target = 0;  // what the host holds as its intent
  double price;

  Builder(const WorldOptions& options)
      : o(options), dice(options.seed), price(options.start_price) {}

  void add(UtcTime at, Act act, std::string label = {}) {
    WorldEvent e;
    e.at = at;
    e.act = act;
    e.label = std::move(label);
    events.push_back(std::move(e));
  }
  void restart(UtcTime at, int minutes, std::string label) {
    add(at, Act::GatewayRestart, std::move(label));
    events.back().minutes = minutes;
  }
  void signal(UtcTime at, long position, const std::string& label) {
    signal(at, position, label, o.strategy);
  }
  void signal(UtcTime at, long position, const std::string& label, const std::string& strategy) {
    WorldEvent e;
    e.at = at;
    e.act = Act::Signal;
    e.target = position;
    e.label = label;
    e.line = signal_line(o.symbol, position, price, o.atr, strategy);
    events.push_back(std::move(e));
    target = position;
  }
  // The host's next intent from where it stands.
  void random_signal(UtcTime at) {
    const int roll = dice.below(100);
    if (roll < 6) {
      static const char* const BAD[] = {"{\"contract\": \"MNQ\", \"position\": ", "not a signal",
                                        "{\"contract\": \"MNQ\", \"position\": 1,}"};
      WorldEvent e;
      e.at = at;
      e.act = Act::Signal;
      e.label = "malformed";
      e.line = BAD[dice.below(3)];
      events.push_back(std::move(e));
      return;
    }
    if (target == 0) return signal(at, dice.chance(50) ? 1 : -1, "entry");
    if (roll < 30) return signal(at, -target, "reversal");
    if (roll < 45 && std::labs(target) == 1) return signal(at, 2 * target, "scale-up");
    if (roll < 60) return signal(at, target, "repeat");
    return signal(at, 0, "close");
  }
  void move_price() {
    const double step = (dice.unit() + dice.unit() + dice.unit() - 1.5) * 24.0;
    price = std::max(1000.0, std::round((price + step) * 4.0) / 4.0);
  }
  void price_at(UtcTime at) {
    WorldEvent e;
    e.at = at;
    e.act = Act::Price;
    e.price = price;
    events.push_back(std::move(e));
  }
};

std::chrono::sys_days default_first_day(int days) {
  // March 2027: the expiry is Friday the 19th. A short run is that week; a longer one starts on
  // Monday the 1st and stays inside the month.
  const year_month_day short_start{year{2027}, std::chrono::March, day{15}};
  const year_month_day month_start{year{2027}, std::chrono::March, day{1}};
  return days <= 5 ? sys_days{short_start} : sys_days{month_start};
}

}  // namespace

UtcTime new_york(std::chrono::sys_days day, int hour, int minute) {
  static const date::time_zone* ny = date::locate_zone("America/New_York");
  const auto local = date::local_days{day.time_since_epoch()} + hours{hour} + minutes{minute};
  const auto sys = ny->to_sys(local, date::choose::earliest);
  return time_point_cast<microseconds>(sys);
}

std::string expiry_of(const std::string& month) {
  const int y = std::stoi(month.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(month.substr(4, 2)));
  const year_month_day d{year{y} / std::chrono::month{m} / Friday[3]};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", y, m, static_cast<unsigned>(d.day()));
  return text;
}

std::string front_month(UtcTime t) {
  const year_month_day today{floor<days>(t)};
  int y = static_cast<int>(today.year());
  unsigned m = static_cast<unsigned>(today.month());
  for (int guard = 0; guard < 8; ++guard) {
    m = (m + 2) / 3 * 3;  // this quarter's month
    if (m > 12) {
      m = 3;
      ++y;
    }
    const year_month_day expiry{year{y} / std::chrono::month{m} / Friday[3]};
    if (sys_days{today} < sys_days{expiry}) {
      char text[16];
      std::snprintf(text, sizeof text, "%04d%02u", y, m);
      return text;
    }
    m += 1;
  }
  return "";
}

World make_world(const WorldOptions& options) {
  World world;
  world.options = options;
  const sys_days first = options.first_day.value_or(default_first_day(options.days));
  for (sys_days d = first; static_cast<int>(world.days.size()) < options.days; d += days{1}) {
    if (cme_trading_day(d)) world.days.push_back(d);
  }
  Builder b(options);
  const int n = static_cast<int>(world.days.size());
  // Half the seeds trade under a daily loss limit the account reaches now and then.
  world.max_daily_loss = b.dice.chance(50) ? 150.0 : 0.0;
  // Not drawn from the dice, so a seed's world is the same with it on or off.
  world.protect_changes = options.protect_changes.value_or(options.seed % 2 == 1);
  // One SIGKILL mid-bracket, one restart spanning the gateway's midnight, one restart after which
  // the gateway first refuses the bridge's version, and the nights the host closes the bridge (at
  // least one), drawn first so that they do not depend on the rest.
  const int kill_day = n > 1 ? 1 : 0;
  const int midnight_night = b.dice.below(std::max(1, n - 1));
  const int version_night = b.dice.below(std::max(1, n - 1));
  std::vector<bool> closed_night(static_cast<std::size_t>(n), false);
  for (int i = 0; i + 1 < n; ++i) closed_night[static_cast<std::size_t>(i)] = b.dice.chance(40);
  if (n > 1) closed_night[static_cast<std::size_t>(b.dice.below(n - 1))] = true;
  // The evenings' night-strategy brackets draw from a dice of their own, so that a seed's other
  // events stay as they were without them.
  Dice evening_dice(options.seed ^ 0x5eed0e11u);
  std::vector<EveningPlan> evenings(static_cast<std::size_t>(n));
  bool bridge_up = false;
  bool version_refused = false;  // on the first night from version_night with the bridge up
  const auto link = [&](UtcTime at, Notice notice, std::string label) {
    b.add(at, Act::Link, std::move(label));
    b.events.back().notice = notice;
  };

  for (int i = 0; i < n; ++i) {
    const sys_days day = world.days[static_cast<std::size_t>(i)];
    // The holiday sessions since the last trading day: prices from their open to their halt.
    for (sys_days h = (i == 0 ? day : world.days[static_cast<std::size_t>(i) - 1] + days{1});
         h < day; h += days{1}) {
      const SessionDay s = cme_day(h);
      if (s.kind != DayKind::HolidayHalt) continue;
      // An expiry on a holiday (Juneteenth 2027): the expiring month still settles at 09:30, so
      // the host closes before it as on any expiry morning.
      const bool holiday_expiry =
          expiry_of(front_month(new_york(h - days{1}, 12, 0))) == date::format("%Y%m%d", h);
      for (UtcTime t = new_york(h - days{1}, 18, 0); t < new_york(h, 0, s.close_minute);
           t += minutes{30}) {
        b.move_price();
        b.price_at(t);
        if (holiday_expiry && t == new_york(h, 9, 0)) {
          if (!bridge_up) b.add(new_york(h, 8, 0), Act::BridgeStart);
          bridge_up = true;
          b.signal(new_york(h, 9, 5), 0, "close");
        }
      }
    }
    const SessionDay session = cme_day(day);
    const int close_minute =
        session.kind == DayKind::EarlyClose ? session.close_minute : CLOSE_MINUTE;
    const std::string month = front_month(new_york(day, 12, 0));
    const bool roll_eve = front_month(new_york(day + days{1}, 12, 0)) != month ||
                          (i + 1 < n && front_month(new_york(world.days[i + 1], 12, 0)) != month);
    const bool expiry_day =
        expiry_of(front_month(new_york(day - days{1}, 12, 0))) == date::format("%Y%m%d", day);
    // The night: from the session's open the evening before (Sunday for a Monday), every 30
    // minutes; now and then the host trades in it, so that a stop can fill at night.
    // A night entry's bracket works until the day's end-of-day exit; now and then the market
    // jumps in the night after it, through the stop.
    const bool night_signal = i > 0 && bridge_up && b.dice.chance(60);
    const int night_signal_minute = 2 * 60 + 30 * b.dice.below(10) + 7;  // 02:07 .. 06:37
    const long night_side = b.dice.chance(50) ? 1 : -1;
    const bool night_jump = b.dice.chance(35);
    const int night_jump_minute = night_signal_minute + 23 + 30 * b.dice.below(3);
    const EveningPlan eve_plan = i > 0 ? evenings[static_cast<std::size_t>(i) - 1] : EveningPlan{};
    const sys_days eve = day - days{1};
    double evening_entry_price = 0;
    const auto quarter = [](double p) { return std::max(1000.0, std::round(p * 4.0) / 4.0); };
    for (UtcTime t = new_york(day - days{1}, 18, 0); t < new_york(day, 9, 0); t += minutes{30}) {
      const auto ny_minute = duration_cast<minutes>(t - new_york(day, 0, 0)).count();
      // The evening's minutes run on past midnight (24:00 is the night's first step of `day`).
      const auto eve_minute = ny_minute + 24 * 60;
      const long eve_step = (eve_minute - 18 * 60) / NIGHT_STEP_MINUTES;
      const double side = static_cast<double>(eve_plan.side);
      if (eve_plan.over_midnight && ny_minute == 0) {
        // The market went through the night bracket's stop inside the restart over midnight
        // (23:55 to 00:10), before the gateway's day ended and with no bridge connected.
        const double through =
            side > 0
                ? std::min(b.price - 0.5 * options.atr, evening_entry_price - 1.5 * options.atr)
                : std::max(b.price + 0.5 * options.atr, evening_entry_price + 1.5 * options.atr);
        b.price = quarter(through);
        b.events[eve_plan.restart].price = b.price;
      }
      b.move_price();
      if (night_signal && night_jump && ny_minute >= 0 && night_jump_minute >= ny_minute &&
          night_jump_minute < ny_minute + 30) {
        b.price = std::max(1000.0, b.price - static_cast<double>(night_side) * 1.5 * options.atr);
      }
      if (eve_plan.on && !eve_plan.over_midnight && eve_plan.jump &&
          eve_step == (eve_plan.minute - 18 * 60) / NIGHT_STEP_MINUTES + eve_plan.jump_steps &&
          eve_minute <= EVENING_LAST_JUMP) {
        b.price = quarter(b.price - side * 1.5 * options.atr);
      }
      b.price_at(t);
      // The night strategy's signals leave the host's intent for the day strategy as it was (its
      // next signal is drawn from that), so that the seed's other events stay the same.
      const long day_target = b.target;
      if (eve_plan.on && eve_minute == 18 * 60) {
        // Flat before the night strategy's entry, whatever the day left: a close when flat is
        // nothing to do.
        b.signal(new_york(eve, 18, 10), 0, "evening close");
      }
      if (eve_plan.on && eve_plan.minute >= eve_minute &&
          eve_plan.minute < eve_minute + NIGHT_STEP_MINUTES) {
        evening_entry_price = b.price;
        b.signal(new_york(eve, eve_plan.minute / 60, eve_plan.minute % 60), eve_plan.side,
                 "night-strategy entry", options.night_strategy);
      }
      b.target = day_target;
      if (night_signal && ny_minute >= 0 && night_signal_minute >= ny_minute &&
          night_signal_minute < ny_minute + 30) {
        b.signal(new_york(day, 0, night_signal_minute), night_side, "night entry");
      }
    }
    if (!bridge_up) {
      b.add(new_york(day, 8, 0), Act::BridgeStart);
      bridge_up = true;
    }
    // Some days the gateway's reports misbehave from the morning to the eve_plan.
    const int report_faults = b.dice.chance(35) ? 1 + b.dice.below(7) : 0;
    if (report_faults != 0) {
      b.add(new_york(day, 8, 30), Act::Reports);
      b.events.back().nth = report_faults;
      b.add(new_york(day, 17, 20), Act::Reports);
    }
    if (expiry_day) {
      // Before the 09:30 settlement, after the bridge's front month has moved on: a close of
      // the expiring month's position sent now must still go to that month.
      b.price_at(new_york(day, 9, 0));
      b.signal(new_york(day, 9, 5), 0, "close");
    }
    // The day's signal minutes, its faults, then the price steps around them.
    std::vector<int> signal_minutes;
    const int count = 3 + b.dice.below(3);
    for (int k = 0; k < count; ++k) {
      signal_minutes.push_back(OPEN_MINUTE + 5 + STEP_MINUTES * b.dice.below(34) + b.dice.below(4));
    }
    std::sort(signal_minutes.begin(), signal_minutes.end());
    const bool intraday_restart = b.dice.chance(30);
    const int restart_minute = OPEN_MINUTE + 30 + b.dice.below(300);
    const bool drop = b.dice.chance(30);
    const int drop_minute = OPEN_MINUTE + 20 + b.dice.below(330);
    const bool pause = b.dice.chance(50);
    const int pause_minute = OPEN_MINUTE + 10 + b.dice.below(300);
    const int pause_length = 20 + b.dice.below(50);
    const bool cancel = b.dice.chance(50);
    const int cancel_minute = OPEN_MINUTE + 15 + b.dice.below(330);
    // The gateway's link to IB lost for a while (a signal meanwhile is refused and sent again
    // once it is back); a data farm broken; another session of the login taking the data. While
    // the farm is down or the data is taken, no prices come.
    const bool link_lost = b.dice.chance(10);
    const int link_minute = OPEN_MINUTE + 20 + b.dice.below(300);
    const int link_length = 6 + b.dice.below(15);
    const bool link_data_lost = b.dice.chance(50);
    const bool farm_down = b.dice.chance(8);
    const bool competing = !farm_down && b.dice.chance(5);
    const int quiet_minute = OPEN_MINUTE + 30 + b.dice.below(280);
    const int quiet_length = 15 + b.dice.below(30);
    const bool other_close = b.dice.chance(12);
    const int other_minute = OPEN_MINUTE + 20 + b.dice.below(300);
    // A person halts the bridge now and then (halted, reduce-only, or halted and flattened) and
    // resumes it later that day.
    const bool halt = b.dice.chance(10);
    const int halt_minute = OPEN_MINUTE + 40 + b.dice.below(240);
    const int halt_length = 15 + b.dice.below(60);
    static const char* const HALT_MODES[] = {"", "--reduce-only", "--flatten"};
    const char* const halt_mode = HALT_MODES[b.dice.below(3)];
    // The host closes the bridge at 15:30 while a bracket's exits work, and starts it at 16:30
    // (the gateway still lists the exit's execution) or the next trading day (it no longer does).
    const bool close_mid_bracket = i != kill_day && i + 1 < n && b.dice.chance(22);
    const bool back_same_day = b.dice.chance(35);
    bool killed = false;
    bool stopped_mid_bracket = false;

    std::size_t next_signal = 0;
    for (int minute = OPEN_MINUTE; minute <= close_minute; minute += STEP_MINUTES) {
      const auto at = [&](int m) { return new_york(day, m / 60, m % 60); };
      const bool quiet =
          (farm_down || competing) && minute > quiet_minute && minute < quiet_minute + quiet_length;
      if (!quiet) {
        if (minute > OPEN_MINUTE) b.move_price();
        b.price_at(at(minute));
      }
      const int window_end = minute + STEP_MINUTES;
      const auto in_window = [&](int m) { return m >= minute && m < window_end; };
      if (pause && in_window(pause_minute)) {
        b.add(at(pause_minute), Act::HostPause);
        b.add(at(pause_minute + pause_length), Act::HostResume);
      }
      if (intraday_restart && in_window(restart_minute)) {
        b.restart(at(restart_minute), 3, "intraday");
      }
      if (drop && in_window(drop_minute)) b.add(at(drop_minute), Act::GatewayDrop);
      if (cancel && in_window(cancel_minute)) b.add(at(cancel_minute), Act::BrokerCancel);
      if (other_close && in_window(other_minute)) b.add(at(other_minute), Act::OtherClose);
      if (halt && in_window(halt_minute)) {
        b.add(at(halt_minute), Act::Halt);
        b.events.back().line = halt_mode;
        b.add(at(halt_minute + halt_length), Act::Resume);
      }
      if (link_lost && in_window(link_minute)) {
        link(at(link_minute), Notice::LinkLost, "lost");
        const long before = b.target;
        if (bridge_up && b.dice.chance(50)) {
          b.random_signal(at(link_minute + 2));
          if (b.target != before) {
            // Refused while the link is lost; the host sends it again on "running".
            WorldEvent again = b.events.back();
            again.at = at(link_minute + link_length) + seconds{30};
            again.label = "resend";
            b.events.push_back(again);
          }
        }
        link(at(link_minute + link_length),
             link_data_lost ? Notice::LinkBackDataLost : Notice::LinkBack, "back");
      }
      if ((farm_down || competing) && in_window(quiet_minute)) {
        link(at(quiet_minute), farm_down ? Notice::FarmDown : Notice::Competing,
             farm_down ? "farm" : "competing");
        if (farm_down) link(at(quiet_minute + quiet_length), Notice::FarmUp, "farm");
      }
      // On the eve of an expiry the last half hour is kept for the short carried overnight.
      const int last_signal_minute = roll_eve ? close_minute - 3 * STEP_MINUTES
                                     : session.kind == DayKind::EarlyClose
                                         ? close_minute - 3 * STEP_MINUTES
                                         : close_minute - STEP_MINUTES;
      while (next_signal < signal_minutes.size() && signal_minutes[next_signal] < window_end &&
             minute < last_signal_minute) {
        const int m = std::max(signal_minutes[next_signal], minute + 1);
        ++next_signal;
        if (!bridge_up) continue;
        if (b.dice.chance(20)) {
          WorldEvent e;
          e.at = at(m);
          e.act = Act::Refuse;
          e.nth = 1 + b.dice.below(3);
          b.events.push_back(e);
        }
        const long before = b.target;
        b.random_signal(at(m) + microseconds{1});
        if (i == kill_day && !killed && before == 0 && b.target != 0) {
          // The bracket is working; the process dies before anything else happens.
          b.add(at(m) + microseconds{2}, Act::BridgeKill);
          b.add(at(m + 35), Act::BridgeStart);
          killed = true;
        }
      }
      if (session.kind == DayKind::EarlyClose && minute == close_minute - 2 * STEP_MINUTES &&
          bridge_up && b.target != 0) {
        // The exchange closes before the end-of-day exit's time: the host closes first.
        b.signal(at(minute + 1), 0, "close");
      }
      if (roll_eve && minute == close_minute - 3 * STEP_MINUTES && bridge_up) {
        // Into the expiry night short and without exits: an entry, then its reversal (which
        // replaces the bracket's exits by one market order).
        b.signal(at(minute + 2), 1, b.target == 1 ? "repeat" : "entry");
        b.signal(at(minute + 4), -1, "reversal");
      }
      if (close_mid_bracket && !roll_eve && minute == 15 * 60 + 30 && bridge_up && b.target != 0) {
        b.add(at(minute) + seconds{30}, Act::BridgeStop, "mid-bracket");
        bridge_up = false;
        stopped_mid_bracket = true;
        if (back_same_day) {
          b.add(at(16 * 60 + 30), Act::BridgeStart);
          bridge_up = true;
        }
      }
    }
    if (i == kill_day && !killed) {
      b.signal(new_york(day, 15, 0), b.target == 0 ? 1 : b.target, "entry");
      b.add(new_york(day, 15, 0) + microseconds{2}, Act::BridgeKill);
      b.add(new_york(day, 15, 35), Act::BridgeStart);
    }
    // The session's last hour after the day session, to its close.
    const int session_close = session.kind == DayKind::EarlyClose ? close_minute : 17 * 60;
    for (int minute = close_minute + 20; minute < session_close; minute += 20) {
      b.move_price();
      b.price_at(new_york(day, minute / 60, minute % 60));
    }
    b.add(new_york(day, 17, 30), Act::Evening);
    const bool last_day = i + 1 == n;
    if (!last_day && closed_night[static_cast<std::size_t>(i)] && bridge_up &&
        !stopped_mid_bracket) {
      b.add(new_york(day, 17, 45), Act::BridgeStop);
      bridge_up = false;
    }
    if (!last_day) {
      b.restart(new_york(day, 23, 45), 5, "nightly");
      if (i >= version_night && !version_refused && bridge_up) {
        b.events.back().refuse_version = 300;
        version_refused = true;
      }
    }
    // Some evenings the host trades the night strategy, whose exit closes at 23:59; always on the
    // night of the restart over midnight when the bridge is up then, so that a stop fills while
    // the gateway is down and the bridge back after midnight no longer finds its execution.
    EveningPlan& tonight = evenings[static_cast<std::size_t>(i)];
    const bool wanted = evening_dice.chance(40);
    tonight.minute = EVENING_ENTRY_FIRST + STEP_MINUTES * evening_dice.below(23) +
                     evening_dice.below(4);  // 19:05 .. 22:48
    tonight.side = evening_dice.chance(50) ? 1 : -1;
    tonight.jump = evening_dice.chance(35);
    tonight.jump_steps = 1 + evening_dice.below(3);
    // Tonight's session opens at 18:00 (the next trading day is tomorrow), and no short is kept
    // for an expiry.
    const bool session_tonight =
        !last_day && world.days[static_cast<std::size_t>(i) + 1] == day + days{1};
    tonight.on = session_tonight && bridge_up && !roll_eve && (wanted || i == midnight_night);
    if (!last_day && i == midnight_night) {
      // Across the gateway's midnight (New York): the day's executions are gone from its answers.
      tonight.restart = b.events.size();
      tonight.over_midnight = tonight.on;
      b.restart(new_york(day, 23, 55), 15, "over midnight");
    }
  }
  std::stable_sort(b.events.begin(), b.events.end(),
                   [](const WorldEvent& a, const WorldEvent& c) { return a.at < c.at; });
  world.events = std::move(b.events);
  return world;
}

const char* notice_name(Notice notice) {
  switch (notice) {
    case Notice::None:
      return "none";
    case Notice::LinkLost:
      return "1100";
    case Notice::LinkBack:
      return "1102";
    case Notice::LinkBackDataLost:
      return "1101";
    case Notice::FarmDown:
      return "2103";
    case Notice::FarmUp:
      return "2104";
    case Notice::Competing:
      return "10197";
  }
  return "?";
}

const char* act_name(Act act) {
  switch (act) {
    case Act::Price:
      return "Price";
    case Act::Signal:
      return "Signal";
    case Act::GatewayRestart:
      return "GatewayRestart";
    case Act::GatewayDrop:
      return "GatewayDrop";
    case Act::BridgeStop:
      return "BridgeStop";
    case Act::BridgeStart:
      return "BridgeStart";
    case Act::BridgeKill:
      return "BridgeKill";
    case Act::Refuse:
      return "Refuse";
    case Act::BrokerCancel:
      return "BrokerCancel";
    case Act::HostPause:
      return "HostPause";
    case Act::HostResume:
      return "HostResume";
    case Act::Evening:
      return "Evening";
    case Act::Link:
      return "Link";
    case Act::OtherClose:
      return "OtherClose";
    case Act::Reports:
      return "Reports";
    case Act::Halt:
      return "Halt";
    case Act::Resume:
      return "Resume";
  }
  return "?";
}

std::string describe_world(const World& world) {
  std::string text;
  if (world.max_daily_loss > 0) {
    char limit[64];
    std::snprintf(limit, sizeof limit, "# MAX_DAILY_LOSS=%.1f\n", world.max_daily_loss);
    text += limit;
  }
  if (world.protect_changes) text += "# PROTECT_CHANGES=1\n";
  for (const auto& e : world.events) {
    text += date::format("%Y-%m-%d %H:%M:%S", floor<seconds>(e.at));
    text += " ";
    text += act_name(e.act);
    if (!e.label.empty()) text += " " + e.label;
    if (e.act == Act::Price || (e.act == Act::GatewayRestart && e.price != 0)) {
      char p[32];
      std::snprintf(p, sizeof p, e.act == Act::Price ? " %.2f" : " price=%.2f", e.price);
      text += p;
    }
    if (e.target) text += " target=" + std::to_string(*e.target);
    if (e.nth != 0) text += " nth=" + std::to_string(e.nth);
    if (e.minutes != 0) text += " down=" + std::to_string(e.minutes) + "min";
    if (e.notice != Notice::None) text += std::string(" notice=") + notice_name(e.notice);
    if (e.refuse_version != 0) text += " refuse-version=" + std::to_string(e.refuse_version);
    if (!e.line.empty()) text += " " + e.line;
    text += "\n";
  }
  return text;
}

}  // namespace quillon::soak

// Plays a site of many buses into an MQTT broker at the rates of real ones,
// for bench_board: every bus says `online`, each unit's state is retained and
// published when its lamp changes, each bus logs 31 lines a second (the line
// rate of a busy bus), alarms come and go. Every 100 ms one unit's state
// carries a probe in its name, "probe <ms since the epoch>", which the page
// shows in the lamp's tool tip: the benchmark measures from there.
//
// Usage: bench_board_publisher PORT BUSES UNITS SECONDS (or until SIGTERM)

#include <mosquitto.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopAsked = 0;

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const char* const lampNames[] = {"red", "yellow", "green", "blue"};

struct Unit {
    int lamp = 2;
    bool alarm = false;
    long long alarmEndsMs = 0;
    unsigned long long answers = 0;
    std::string name;
};

std::string two(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string stateJson(int unit, const Unit& u)
{
    std::string json = "{\"unit\":" + std::to_string(unit) + ",\"lamp\":\"" + lampNames[u.lamp] +
                       "\",\"alarm\":" + (u.alarm ? "true" : "false") +
                       ",\"lost\":false,\"lastAnswer\":null";
    if (!u.name.empty())
        json += ",\"name\":\"" + u.name + "\"";
    json += ",\"counters\":{\"answers\":" + std::to_string(u.answers) + ",\"misses\":0}}";
    return json;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT BUSES UNITS SECONDS\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int buses = std::atoi(argv[2]);
    const int units = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    std::signal(SIGTERM, [](int) { stopAsked = 1; });

    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new(nullptr, true, nullptr);
    if (!mosq || mosquitto_connect(mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "cannot reach the broker on 127.0.0.1:%d\n", port);
        return 1;
    }
    mosquitto_max_inflight_messages_set(mosq, 1000);
    mosquitto_loop_start(mosq);
    const auto publish = [mosq](const std::string& topic, const std::string& payload, bool retain) {
        mosquitto_publish(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          retain);
    };
    const auto prefix = [](int bus) { return "site/bus" + two(bus); };

    std::mt19937 random(42);
    std::vector<std::vector<Unit>> site(buses, std::vector<Unit>(units));
    for (int b = 0; b < buses; ++b) {
        publish(prefix(b) + "/status", "online", true);
        for (int u = 0; u < units; ++u) {
            site[b][u].lamp = 1 + static_cast<int>(random() % 2);
            publish(prefix(b) + "/unit/" + two(u) + "/state", stateJson(u, site[b][u]), true);
        }
    }

    // A tick every 10 ms publishes what the time since the last one owes,
    // across the site: lines at 31/s per bus, a state change of each unit
    // every 20 s on average, an alarm every 5 s.
    const int tickMs = 10;
    const double linesPerMs = 31.0 * buses / 1000.0;
    const double statesPerMs = double(buses) * units / 20.0 / 1000.0;
    const double alarmsPerMs = 1 / 5000.0;
    double lineDebt = 0, stateDebt = 0, alarmDebt = 0;
    unsigned long long lines = 0, states = 0, probes = 0;
    const long long start = nowMs();
    long long nextProbe = start + 1000;
    long long last = start;
    for (long long tick = 0;; ++tick) {
        const long long now = nowMs();
        if (now - start >= seconds * 1000LL || stopAsked)
            break;
        const double elapsed = static_cast<double>(now - last);
        last = now;
        for (lineDebt += linesPerMs * elapsed; lineDebt >= 1; lineDebt -= 1, ++lines) {
            const int b = static_cast<int>(random() % buses);
            const int u = static_cast<int>(random() % units);
            ++site[b][u].answers;
            publish(prefix(b) + "/unit/" + two(u) + "/line",
                    "{\"time\":\"2026-12-13T10:00:00.000Z\",\"unit\":" + std::to_string(u) +
                        ",\"text\":\"ZONE " + std::to_string(u) + " STATUS OK " + std::to_string(lines) + "\"}",
                    false);
        }
        for (stateDebt += statesPerMs * elapsed; stateDebt >= 1; stateDebt -= 1, ++states) {
            const int b = static_cast<int>(random() % buses);
            const int u = static_cast<int>(random() % units);
            Unit& unit = site[b][u];
            if (!unit.alarm)
                unit.lamp = unit.lamp == 1 ? 2 : 1;
            publish(prefix(b) + "/unit/" + two(u) + "/state", stateJson(u, unit), true);
        }
        for (alarmDebt += alarmsPerMs * elapsed; alarmDebt >= 1; alarmDebt -= 1, ++states) {
            const int b = static_cast<int>(random() % buses);
            const int u = static_cast<int>(random() % units);
            Unit& unit = site[b][u];
            unit.alarm = true;
            unit.lamp = 3;
            unit.alarmEndsMs = now + 10000;
            publish(prefix(b) + "/unit/" + two(u) + "/line",
                    "{\"time\":\"2026-12-13T10:00:00.000Z\",\"unit\":" + std::to_string(u) + ",\"text\":\"FIRE ZONE " +
                        std::to_string(u) + "\"}",
                    false);
            publish(prefix(b) + "/unit/" + two(u) + "/state", stateJson(u, unit), true);
        }
        if (tick % 100 == 0) { // alarms that have run their time clear
            for (int b = 0; b < buses; ++b) {
                for (int u = 0; u < units; ++u) {
                    Unit& unit = site[b][u];
                    if (unit.alarm && unit.alarmEndsMs <= now) {
                        unit.alarm = false;
                        unit.lamp = 2;
                        publish(prefix(b) + "/unit/" + two(u) + "/state", stateJson(u, unit), true);
                        ++states;
                    }
                }
            }
        }
        if (now >= nextProbe) {
            const int b = static_cast<int>(random() % buses);
            const int u = static_cast<int>(random() % units);
            site[b][u].name = "probe " + std::to_string(nowMs());
            publish(prefix(b) + "/unit/" + two(u) + "/state", stateJson(u, site[b][u]), true);
            ++probes;
            nextProbe += 100;
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(tickMs));
    }
    std::printf("published %llu lines, %llu states, %llu probes in %lld s\n", lines, states, probes,
                (nowMs() - start) / 1000);
    std::fflush(stdout);
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    return 0;
}

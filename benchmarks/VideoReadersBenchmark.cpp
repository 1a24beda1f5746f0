// The simulator's memory under readers that never read: clients of the video service, each
// subscribed to the doctor's stream with a small receive buffer, are sent a media packet every
// 10 ms and, in the first seconds, signals of 10 KB, none of which they read, for 30 s; then they
// all close. /400/0: 400 readers and no signals; /50/300: 50 readers and 300 signals (3 MB each,
// more than the system's socket buffers take). The process's resident memory is sampled throughout and reported
// at the start, at its peak while the readers hang on, and 8 s after the last of them closed (past
// the service's 5 s resume window). The clients run in the same process, but hold only their
// sockets: what grows is what the service queues for them.
//
// bench_video_readers --benchmark_counters_tabular=true

#include "ServiceSimulator.h"
#include "video/VideoService.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Json = nlohmann::ordered_json;

namespace {

// The process's resident memory, in MB.
double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Samples the resident memory for `span`, and gives the most it saw.
double peakOver(std::chrono::milliseconds span)
{
    double peak = 0;
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        peak = std::max(peak, residentMegabytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return peak;
}

void slowVideoReaders(benchmark::State& state)
{
    for (auto _ : state) {
        servicesim::ServiceSimulator simulator;
        simulator.start();
        auto& video = simulator.video();
        video.setMediaInterval(std::chrono::milliseconds(10));
        auto credentials = video.createSession(R"({"role":"patient"})");
        auto doctor = video.joinVirtual(credentials.sessionId, R"({"role":"doctor"})");
        auto stream = video.publishVirtual(credentials.sessionId, *doctor, "drCamera");
        double start = peakOver(std::chrono::seconds(1));

        asio::io_context io;
        std::vector<std::unique_ptr<websocket::stream<beast::tcp_stream>>> readers;
        for (int i = 0; i < state.range(0); ++i) {
            auto token = video.mintToken(credentials.sessionId, R"({"role":"patient"})");
            auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(io);
            auto& socket = beast::get_lowest_layer(*ws).socket();
            socket.open(asio::ip::tcp::v4());
            socket.set_option(asio::socket_base::receive_buffer_size(4096));
            socket.connect({ asio::ip::make_address("127.0.0.1"), simulator.port() });
            ws->handshake("127.0.0.1", servicesim::VideoService::Path);
            Json connect { { "type", "connect" }, { "protocol", 1 }, { "client", "bench" }, { "apiKey", servicesim::VideoService::DefaultApiKey },
                { "sessionId", credentials.sessionId }, { "token", *token } };
            ws->write(asio::buffer(connect.dump()));
            ws->write(asio::buffer(Json { { "type", "subscribe" }, { "subscriptionId", "s" + std::to_string(i) }, { "streamId", *stream } }.dump()));
            readers.push_back(std::move(ws));
        }
        const std::string payload(10 * 1000, 'x');
        for (int i = 0; i < state.range(1); ++i) {
            video.signal(credentials.sessionId, std::nullopt, "flood", payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        double peak = peakOver(std::chrono::seconds(28));
        for (auto& reader : readers)
            beast::get_lowest_layer(*reader).socket().close();
        readers.clear();
        peak = std::max(peak, peakOver(std::chrono::seconds(8)));
        double after = residentMegabytes();

        state.counters["start_MB"] = start;
        state.counters["peak_MB"] = peak;
        state.counters["after_close_MB"] = after;
        state.counters["open_after_close"] = static_cast<double>(video.openConnectionCount());
        simulator.stop();
    }
}

}

BENCHMARK(slowVideoReaders)->Args({ 400, 0 })->Args({ 50, 300 })->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

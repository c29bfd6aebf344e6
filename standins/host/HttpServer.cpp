// A request changes threads as seldom as it can. The worker that has read it calls the extension,
// and whichever thread answers writes to the socket itself. A connection does one thing at a time,
// so it needs no lock; only the watch for silent clients reaches in from outside.
#include "host/HttpServer.h"

#include "host/Message.h"
#include "host/Request.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Text.h"

// These come last, because on Windows they bring in the system's macros.
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vlhost {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;

constexpr auto kClientTimeOut = 60s;
constexpr auto kWatchInterval = 5s;
constexpr auto kStopGrace = 2s;
constexpr auto kStopInterval = 10ms;
constexpr uint32_t kHeadLimit = 65536;
constexpr size_t kReadSize = 65536;
constexpr unsigned kHttp10 = 10;

class Connection;

// What the connections share.
struct Site {
  Extension* extension = nullptr;
  uint16_t port = 0;
  std::atomic<bool> stopping = false;
  std::atomic<int> requests = 0;  // that the extension has now
  std::mutex lock;
  std::unordered_set<Connection*> connections;
};

class Connection final : public Client, public std::enable_shared_from_this<Connection> {
 public:
  Connection(Site& site, Socket socket) : fSite(site), fSocket(std::move(socket)) {
    error_code ignored;
    fSocket.set_option(tcp::no_delay(true), ignored);
    fSocket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(kClientOwes)), ignored);
    fRemoteAddress = fSocket.remote_endpoint(ignored).address().to_string();
    const std::lock_guard hold(fSite.lock);
    fSite.connections.insert(this);
  }

  ~Connection() override {
    const std::lock_guard hold(fSite.lock);
    fSite.connections.erase(this);
  }

  void AwaitRequest() {
    fParser.emplace();
    fParser->header_limit(kHeadLimit);
    fParser->body_limit(UINT64_MAX);
    fKeepAlive = false;
    fIdle = true;
    AwaitClient();
    http::async_read_header(fSocket, fInput, *fParser, Then(&Connection::OnHead));
  }

  // Safe on any thread, under the site's lock.
  bool IsIdle() const { return fIdle; }
  bool IsOverdue() const { return Clock::now() > fDeadline.load(); }
  void Cut() {
    error_code ignored;
    fSocket.shutdown(tcp::socket::shutdown_both, ignored);
    fSocket.cancel(ignored);
  }

  std::optional<size_t> Read(char* buffer, size_t count) override {
    http::buffer_body::value_type& room = Offer(buffer, count);
    error_code error;
    AwaitClient();
    while (!fBroken && !fParser->is_done() && room.size == count) {
      http::read_some(fSocket, fInput, *fParser, error);
      fBroken = IsFailure(error);
    }
    AwaitExtension();
    return fBroken ? std::nullopt : std::optional(count - room.size);
  }

  void Begin(const Response& response, std::string_view body) override {
    fUnsent = BodyLength(response);
    fKeepAlive = fUnsent && fParser->is_done() && fParser->keep_alive() && !fSite.stopping &&
                 response.keepConnection;
    fOutput = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const Header& header : response.headers) {
      if (!SameName(header.name, "Connection")) {
        fOutput.append(header.name).append(": ").append(header.value).append("\r\n");
      } else if (SameName(header.value, "close")) {
        fKeepAlive = false;
      }
    }
    if (!fKeepAlive) {
      fOutput += "Connection: close\r\n";
    } else if (fParser->get().version() == kHttp10) {
      fOutput += "Connection: keep-alive\r\n";
    }
    fOutput.append("\r\n").append(Admit(body));
  }

  bool Write(std::string_view bytes) override {
    error_code error;
    AwaitClient();
    asio::write(fSocket, OutputWith(bytes), error);
    AwaitExtension();
    return Wrote(error);
  }

  void Transmit(std::shared_ptr<Transmission> transmission) override {
    fTransmission = std::move(transmission);
    // The thread that answers is quickest to send a lone response. Under load it has others to
    // answer, and a worker sends.
    if (fSite.requests == 1) return SendPiece();
    asio::post(fSocket.get_executor(), [self = shared_from_this()] { self->SendPiece(); });
  }

  void Finish(Outcome /*outcome*/) override {
    --fSite.requests;
    Flush();
  }

 private:
  using Step = void (Connection::*)(error_code);

  // The handler that goes on with `step`, and keeps the connection until then.
  struct Continuation {
    std::shared_ptr<Connection> self;
    Step step;
    void operator()(error_code error, size_t /*bytes*/) const { (*self.*step)(error); }
  };
  Continuation Then(Step step) { return {shared_from_this(), step}; }

  void AwaitClient() { fDeadline = Clock::now() + kClientTimeOut; }
  void AwaitExtension() { fDeadline = Clock::time_point::max(); }

  static bool IsFailure(error_code error) { return error && error != http::error::need_buffer; }

  // Where the parser puts the next bytes of the body. Its size shrinks as it does.
  http::buffer_body::value_type& Offer(char* buffer, size_t count) {
    http::buffer_body::value_type& room = fParser->get().body();
    room.data = buffer;
    room.size = count;
    return room;
  }

  void OnHead(error_code error) {
    fIdle = false;
    if (error) return Reject(error);
    const auto& head = fParser->get();
    const Target target = SplitTarget(head.target());
    if (fSite.stopping) return Answer(StatusPage({}, "503 Service Unavailable"));
    if (!target.namesScript) {
      if (target.pathInfo != "/") return Answer(StatusPage({}, "404 Not Found"));
      return Answer(Redirection(std::string(kScriptName).append(head.target().substr(1))));
    }
    if (fParser->is_done()) return Serve();

    fInput.reserve(kReadSize);
    fPreloaded.resize(
        std::min<uint64_t>(fParser->content_length().value_or(UINT64_MAX), kPreloadLimit));
    Offer(fPreloaded.data(), fPreloaded.size());
    if (!SameName(head[http::field::expect], "100-continue")) return Preload({});
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(fSocket, asio::buffer(kContinue), Then(&Connection::Preload));
  }

  void Preload(error_code error) {
    if (IsFailure(error)) return Reject(error);
    const size_t room = fParser->get().body().size;
    if (room > 0 && !fParser->is_done()) {
      AwaitClient();
      return http::async_read_some(fSocket, fInput, *fParser, Then(&Connection::Preload));
    }
    fPreloaded.resize(fPreloaded.size() - room);
    Serve();
  }

  void Serve() {
    const auto& head = fParser->get();
    Request request{.method = head.method_string(),
                    .target = head.target(),
                    .body = std::exchange(fPreloaded, {}),
                    .contentLength = fParser->content_length().value_or(0),
                    .chunked = fParser->chunked(),
                    .remoteAddress = fRemoteAddress,
                    .serverPort = fSite.port};
    for (const auto& field : head) request.headers.push_back({field.name_string(), field.value()});
    if (head.version() == kHttp10) request.variables["SERVER_PROTOCOL"] = "HTTP/1.0";
    AwaitExtension();
    ++fSite.requests;
    fSite.extension->Serve(std::move(request), shared_from_this());
  }

  // A client that has gone needs no answer; one that does not speak HTTP gets one.
  void Reject(error_code error) {
    const bool malformed =
        error.category() == make_error_code(http::error::bad_method).category() &&
        error != http::error::end_of_stream;
    if (malformed) Answer(StatusPage({}, "400 Bad Request"));
  }

  void Answer(const Opening& opening) {
    Begin(opening.response, opening.body);
    Flush();
  }

  // Nothing when only the end of the connection can tell.
  std::optional<uint64_t> BodyLength(const Response& response) const {
    const auto status = http::int_to_status(response.status);
    if (fParser->get().method() == http::verb::head || status == http::status::no_content ||
        status == http::status::not_modified) {
      return 0;
    }
    const auto length = platform::ParseInt64(response.HeaderValue("Content-Length").value_or(""));
    return length >= 0 ? std::optional<uint64_t>(length) : std::nullopt;
  }

  // The part that fits the announced length: more would pass for the next response.
  std::string_view Admit(std::string_view body) {
    if (!fUnsent) return body;
    body = body.substr(0, *fUnsent);
    *fUnsent -= body.size();
    return body;
  }

  std::array<asio::const_buffer, 2> OutputWith(std::string_view body) {
    return {asio::buffer(fOutput), asio::buffer(Admit(body))};
  }

  bool Wrote(error_code error) {
    fOutput.clear();
    if (error) fBroken = true;
    return !error;
  }

  void SendPiece() { Send(fTransmission->Next()); }

  void Send(std::string_view piece) {
    AwaitClient();
    fLastPiece = piece.empty();
    asio::async_write(fSocket, OutputWith(piece), Then(&Connection::OnPieceSent));
  }

  void OnPieceSent(error_code error) {
    if (Wrote(error) && !fLastPiece) {
      const std::string_view piece = fTransmission->Next();
      if (!piece.empty()) return Send(piece);
    }
    AwaitExtension();
    std::exchange(fTransmission, nullptr)->Complete(!error);
  }

  void Flush() {
    if (fOutput.empty()) return OnFlushed({});
    AwaitClient();
    asio::async_write(fSocket, OutputWith({}), Then(&Connection::OnFlushed));
  }

  void OnFlushed(error_code error) {
    if (!Wrote(error) || fBroken) return;
    if (fKeepAlive && fUnsent == 0u) return AwaitRequest();
    // Closing with input unread would reset the connection, and the response could be lost.
    fSocket.shutdown(tcp::socket::shutdown_send, error);
    fInput.clear();
    fIdle = true;
    AwaitClient();
    Drain(error);
  }

  void Drain(error_code error) {
    if (!error) fSocket.async_read_some(fInput.prepare(kReadSize), Then(&Connection::Drain));
  }

  Site& fSite;
  Socket fSocket;
  std::string fRemoteAddress;
  std::atomic<Clock::time_point> fDeadline = Clock::time_point::max();
  std::atomic<bool> fIdle = false;  // no request is under way
  bool fBroken = false;

  boost::beast::flat_buffer fInput;
  std::optional<http::request_parser<http::buffer_body>> fParser;
  std::string fPreloaded;

  std::string fOutput;              // the head, which waits to leave together with the body
  std::optional<uint64_t> fUnsent;  // of the announced length
  bool fKeepAlive = false;
  std::shared_ptr<Transmission> fTransmission;
  bool fLastPiece = false;
};

}  // namespace

class HttpServer::State {
 public:
  explicit State(uint16_t port) {
    const tcp::endpoint address(asio::ip::address_v4::loopback(), port);
    try {
      // A restart needs the address reused, and with that Windows would let two servers share it.
      if (port != 0 && Answers(address)) {
        throw boost::system::system_error(asio::error::address_in_use);
      }
      fAcceptor = tcp::acceptor(fControl, address);
    } catch (const boost::system::system_error& error) {
      const bool taken = error.code() == asio::error::address_in_use;
      throw platform::Exception(
          platform::Concat(u"Cannot listen on port ", port, u": ",
                           taken ? u"it is taken" : platform::AnsiToUtf16(error.code().message())));
    }
    fSite.port = fAcceptor.local_endpoint().port();
  }

  uint16_t Port() const { return fSite.port; }

  void Run(Extension& extension, int threads) {
    fSite.extension = &extension;
    auto work = asio::make_work_guard(fWork);
    std::vector<std::thread> workers(threads);
    for (std::thread& worker : workers) worker = std::thread([this] { fWork.run(); });

    Accept();
    Watch();
    fSignals.async_wait([this](error_code, int) { fControl.stop(); });
    fControl.run();

    Stop();
    work.reset();
    for (std::thread& worker : workers) worker.join();
    // A call that raced the termination may have left its request pending.
    extension.Terminate();
  }

 private:
  bool Answers(const tcp::endpoint& address) {
    error_code error;
    tcp::socket(fControl).connect(address, error);
    return !error;
  }

  void Accept() {
    fAcceptor.async_accept(fWork, [this](error_code error, Socket socket) {
      if (!error) std::make_shared<Connection>(fSite, std::move(socket))->AwaitRequest();
      Accept();
    });
  }

  void Watch() {
    CutWhere([](const Connection& connection) { return connection.IsOverdue(); });
    fWatch.expires_after(kWatchInterval);
    fWatch.async_wait([this](error_code) { Watch(); });
  }

  // Tells whether any connection is left.
  template <typename Condition>
  bool CutWhere(Condition condition) {
    const std::lock_guard hold(fSite.lock);
    for (Connection* connection : fSite.connections) {
      if (condition(*connection)) connection->Cut();
    }
    return !fSite.connections.empty();
  }

  // TerminateExtension waits for uploads and downloads, so a stalled client is cut off meanwhile.
  void Stop() {
    fSite.stopping = true;
    fAcceptor.close();
    auto terminated = std::async(std::launch::async, [this] { fSite.extension->Terminate(); });
    const auto limit = Clock::now() + kStopGrace;
    while (Clock::now() < limit &&
           CutWhere([](const Connection& connection) { return connection.IsIdle(); })) {
      std::this_thread::sleep_for(kStopInterval);
    }
    CutWhere([](const Connection&) { return true; });
    terminated.get();
  }

  Site fSite;
  asio::io_context fWork;
  asio::io_context fControl;  // run by the caller of Run, whom the extension cannot block
  tcp::acceptor fAcceptor{fControl};
  asio::signal_set fSignals{fControl, SIGINT, SIGTERM};
  asio::steady_timer fWatch{fControl};
};

HttpServer::HttpServer(uint16_t port) : fState(std::make_unique<State>(port)) {}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::Port() const { return fState->Port(); }

void HttpServer::Run(Extension& extension, int threads) { fState->Run(extension, threads); }

}  // namespace vlhost

// HTTP client component: requests, their runs on pool workers, and a shut-down that never waits
// for ever on a server that stops answering.
#include "core/web_client/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>

#include <sys/socket.h>
#include <unistd.h>

#include "core/application_events.h"
#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/id_pool.h"
#include "core/log.h"
#include "core/thread_pool.h"

namespace core::web {

namespace {
// Sends HTTP requests through libcurl on pool workers and hands each reply to the request's
// handler. Request::start prepares the handle and a Reply, whose id becomes the key in pending_;
// enqueue also puts the request in waiting_, and drain takes it from there, runs it and removes it
// from pending_. mutex_ guards both containers and the worker count, while each request's
// socketMutex guards its open sockets; where both are held, mutex_ is taken first. deinitialize
// waits for the work to end and aborts what is left after a time limit.
std::once_flag g_curlOnce;
std::atomic<int> g_curlInits{0};

IdPool<std::uint64_t> &replyIds() {
  static IdPool<std::uint64_t> pool(0, 0);
  return pool;
}

constexpr std::uint32_t bodyBlock = 65536;
} // namespace

// Splits at the first colon: "Content-Type: text/html\r\n" becomes "Content-Type" with
// "text/html\r\n". A line without a colon, such as the status line, becomes a key with an empty
// value, and a repeated name keeps its last value.
void parseHeaderLine(const char *data, std::size_t size, Headers &headers) {
  if (size == 0)
    return;
  const std::string line(data, size);
  const std::size_t colon = line.find(':');
  std::string name = line.substr(0, colon);
  std::string value;
  if (colon != std::string::npos) {
    value = line.substr(colon + 1);
    // Only spaces are cut: the line break stays in the value.
    const std::size_t last = value.find_last_not_of(' ');
    value.erase(last == std::string::npos ? 0 : last + 1);
    value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
  }
  headers[STRING(name.data(), static_cast<unsigned>(name.size()))] =
      STRING(value.data(), static_cast<unsigned>(value.size()));
}

// Gives the host in lower case, without the port; empty when the text does not parse or the scheme
// is not https. The texts from curl_url_get belong to the caller and are freed even when only the
// first was obtained, as curl_free accepts null.
std::string httpsHost(const STRING &url) {
  CURLU *parsed = curl_url();
  std::string host;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr;
    char *name = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && std::strcmp(scheme, "https") == 0) {
      host = name;
      std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    curl_free(scheme);
    curl_free(name);
  }
  curl_url_cleanup(parsed);
  return host;
}

bool isSwitchAddress(const STRING &url) {
  const std::string host = httpsHost(url);
  const Configuration *config = Configuration::instancePtr();
  if (host.empty() || !config)
    return false;
  std::string list = config->getString("online", "switchHosts", "").c_str();
  std::transform(list.begin(), list.end(), list.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t at = 0;
  while (at < list.size()) {
    // Commas and spaces both end an entry, so "a, b" also yields an empty entry, which cannot
    // match because host is not empty here. An entry must equal the whole host, so a sub-domain
    // needs its own.
    const std::size_t end = std::min(list.find_first_of(", ", at), list.size());
    if (list.compare(at, end - at, host) == 0 && end - at == host.size())
      return true;
    at = end + 1;
  }
  return false;
}

// The id is held for exactly the life of the reply and goes back to the pool in the destructor.
Reply::Reply() : id(replyIds().acquire()) {}
Reply::~Reply() { replyIds().release(id); }

namespace detail {

class RequestImpl {
public:
  explicit RequestImpl(Client *client) : client(client), handle(curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, Client::userAgent);
  }
  // Cleaning up the handle can close kept connections through onCloseSocket, so it happens in the
  // body, while the mutex and the socket set still exist.
  ~RequestImpl() {
    curl_slist_free_all(headerList);
    curl_easy_cleanup(handle);
  }
  RequestImpl(const RequestImpl &) = delete;
  RequestImpl &operator=(const RequestImpl &) = delete;

  static std::size_t onWrite(char *data, std::size_t size, std::size_t count, void *user) {
    auto *self = static_cast<RequestImpl *>(user);
    const std::size_t n = size * count;
    if (!self->reply || n == 0)
      return n;
    // Checked before the block is stored, so the body never grows past maxBody. tooLarge tells run
    // to discard the part already kept.
    if (self->received + n > Client::maxBody) {
      self->tooLarge = true;
      return 0; // ends the transfer
    }
    // Made with the first block, so a reply without content keeps a null body.
    if (!self->reply->body)
      self->reply->body = std::make_shared<ByteStream>(static_cast<std::uint32_t>(n), bodyBlock);
    self->reply->body->write(data, static_cast<std::uint32_t>(n));
    self->received += n;
    return n;
  }

  static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user) {
    auto *self = static_cast<RequestImpl *>(user);
    if (self->reply)
      parseHeaderLine(data, size * count, self->reply->headers);
    return size * count;
  }

  // Returning 0 means end of data, which gives the requests of createPostRequest an empty body.
  static std::size_t onRead(char *, std::size_t, std::size_t, void *) { return 0; }

  static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<RequestImpl *>(user)->client->aborting() ? 1 : 0;
  }

  // The transfer's sockets are known, so that shut-down can cut a stalled one at once instead of
  // waiting for the next progress call.
  static curl_socket_t onOpenSocket(void *user, curlsocktype, curl_sockaddr *address) {
    auto *self = static_cast<RequestImpl *>(user);
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
      const std::lock_guard<std::mutex> lock(self->socketMutex);
      self->sockets.insert(fd);
      // deinitialize raises the abort flag before it calls cut, and both sides hold socketMutex,
      // so a new socket is either found by cut or shut down here.
      if (self->client->aborting())
        ::shutdown(fd, SHUT_RDWR);
    }
    return fd;
  }

  static int onCloseSocket(void *user, curl_socket_t fd) {
    auto *self = static_cast<RequestImpl *>(user);
    // Erasing and closing under one lock keeps cut from shutting down a descriptor number that the
    // system has already given to something else.
    const std::lock_guard<std::mutex> lock(self->socketMutex);
    self->sockets.erase(fd);
    return ::close(fd);
  }

  // Shuts the sockets down without closing them: libcurl still owns them and closes them through
  // onCloseSocket.
  void cut() {
    const std::lock_guard<std::mutex> lock(socketMutex);
    for (const curl_socket_t fd : sockets)
      ::shutdown(fd, SHUT_RDWR);
  }

  void setSocketCallbacks() {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &RequestImpl::onOpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &RequestImpl::onCloseSocket);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
  }

  // Prepares the handle and a fresh reply but sends nothing; the transfer happens in run on a
  // worker.
  std::uint64_t start() {
    // A redirect is returned as the reply instead of being followed, so an address passed by
    // isSwitchAddress cannot lead on to another host. With FAILONERROR off, a 404 likewise arrives
    // with its status and body.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L);
    if (headerList)
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &RequestImpl::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &RequestImpl::onWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    // Plain web addresses only, one HTTP/1.1 exchange (the header table reads its lines), and no
    // signals on pool workers.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A transfer that stalls ends; shut-down aborts the rest through the progress callback.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, Client::stallSeconds);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &RequestImpl::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    setSocketCallbacks();
    if (!client->authorityFile().empty())
      curl_easy_setopt(handle, CURLOPT_CAINFO, client->authorityFile().c_str());
    reply = std::make_unique<Reply>();
    received = 0;
    tooLarge = false;
    return reply->id;
  }

  void run() {
    KLOG_DEBUG << "Curl request (" << static_cast<const void *>(this) << ") run start";
    char errors[CURL_ERROR_SIZE];
    errors[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 5L);
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
      KLOG_ERROR << "CURL - error (" << static_cast<int>(code)
                 << "): " << (errors[0] ? errors : curl_easy_strerror(code));
    // Stays 0 when no response came, which is how a handler can tell.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply->status = static_cast<std::int32_t>(status);
    if (tooLarge) {
      reply->status = 0;
      reply->body.reset();
    }
    // Writing left the position at the end, and the handler is to read from the start.
    if (reply->body)
      reply->body->seek(0);
    // Called on this worker, for failed transfers too, and before the request leaves pending_.
    if (!handler.empty())
      handler(*reply);
    // libcurl does not copy the list, so it is freed only after the transfer. The reset then drops
    // the handle's pointers to it and to the local errors buffer before run returns; it also
    // clears the socket callbacks, which are set again.
    curl_slist_free_all(headerList);
    headerList = nullptr;
    curl_easy_reset(handle);
    setSocketCallbacks();
  }

  Client *client;
  CURL *handle;
  curl_slist *headerList = nullptr;
  ReplyHandler handler;
  std::unique_ptr<Reply> reply;
  std::size_t received = 0;
  bool tooLarge = false;
  std::mutex socketMutex;
  std::set<curl_socket_t> sockets;
};

} // namespace detail

void Request::setUrl(const STRING &url) { setUrl(url, url); }

// Only shown is written to the log here; the handle gets url.
void Request::setUrl(const STRING &url, const STRING &shown) {
  KLOG_DEBUG << "Curl request (" << static_cast<const void *>(impl_.get()) << ") set URL to " << shown.c_str();
  curl_easy_setopt(impl_->handle, CURLOPT_URL, url.c_str());
}

// A filled table replaces the earlier headers and an empty one leaves them. They reach the handle
// in start.
void Request::setHeaders(const Headers &headers) {
  if (headers.empty())
    return;
  curl_slist_free_all(impl_->headerList);
  impl_->headerList = nullptr;
  for (const auto &[name, value] : headers) {
    const std::string line = std::string(name.c_str()) + ": " + value.c_str();
    impl_->headerList = curl_slist_append(impl_->headerList, line.c_str());
  }
}

void Request::setHandler(ReplyHandler handler) { impl_->handler = std::move(handler); }

CURL *Request::handle() const { return impl_->handle; }

// The id is taken before enqueue, as a worker may run the request at once. Address, headers and
// handler must therefore be set before this call.
std::uint64_t Request::start() {
  const std::uint64_t id = impl_->start();
  client_->enqueue(id, impl_);
  return id;
}

Client::Client() {
  std::call_once(g_curlOnce, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    ++g_curlInits;
  });
}

// libcurl stays initialised for the process: another client may be made later (tests do), and
// the global set-up may run only once while threads exist.
Client::~Client() { deinitialize(); }

int Client::curlInitCount() { return g_curlInits.load(); }

Request Client::createRequest() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return Request(std::make_shared<detail::RequestImpl>(this), this);
}

Request Client::createPostRequest() {
  Request request = createRequest();
  curl_easy_setopt(request.handle(), CURLOPT_POST, 1L);
  curl_easy_setopt(request.handle(), CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(request.handle(), CURLOPT_READFUNCTION, &detail::RequestImpl::onRead);
  curl_easy_setopt(request.handle(), CURLOPT_READDATA, nullptr);
  return request;
}

// Counts waiting requests as well as running ones.
int Client::pendingRequests() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pending_.size());
}

ThreadPool *Client::pool() {
  if (pool_)
    return pool_;
  if (ApplicationEventsAnnouncer *app = ApplicationEventsAnnouncer::running(); app && app->workerPool())
    return app->workerPool();
  if (!ownPool_)
    ownPool_ = std::make_unique<ThreadPool>();
  return ownPool_.get();
}

void Client::enqueue(std::uint64_t id, std::shared_ptr<detail::RequestImpl> request) {
  bool startWorker = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_[id] = request;
    waiting_.push_back(std::move(request));
    // The worker is counted before it exists, so two callers cannot both take the last place. At
    // the limit none is needed: drain gives up its place only under this lock, after seeing
    // waiting_ empty.
    if (running_ < maxRunning) {
      ++running_;
      startWorker = true;
    }
  }
  if (startWorker)
    pool()->submit([this] { drain(); });
}

// A worker runs waiting transfers until none is left, so that at most maxRunning workers are
// held by transfers and the pool's other tasks still find workers.
void Client::drain() {
  for (;;) {
    std::shared_ptr<detail::RequestImpl> request;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_.empty()) {
        --running_;
        finished_.notify_all();
        return;
      }
      request = std::move(waiting_.front());
      waiting_.pop_front();
    }
    request->run();
    // The id and the address are copied out before this reference is dropped. Unless a caller
    // still holds the request, pending_ then has the last reference, and removing the entry frees
    // the handle and the reply.
    const std::uint64_t id = request->reply->id;
    const void *address = request.get();
    request.reset();
    onRequestFinished(id);
    KLOG_DEBUG << "CURL request (" << address << ") run finish";
  }
}

void Client::onRequestFinished(std::uint64_t id) {
  // The request goes under the lock, so that an empty table means every reply id is back.
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.erase(id);
  finished_.notify_all();
}

void Client::deinitialize() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(shutdownWaitMs);
  // Gives transfers up to shutdownWaitMs to finish by themselves. Waiting releases mutex_, which
  // workers need to remove their entries.
  if (!finished_.wait_until(lock, deadline, [this] { return pending_.empty() && running_ == 0; })) {
    KLOG_WARNING << "HTTP client: " << pending_.size() << " transfers still running at shut-down, aborting them";
    // The flag has to be up before the sockets are cut, or a socket opened just afterwards would
    // be missed. Requests still waiting are not dropped: workers run them, the progress callback
    // ends them, and their handlers are called.
    abort_.store(true);
    for (const auto &entry : pending_)
      entry.second->cut();
    finished_.wait(lock, [this] { return pending_.empty(); });
  }
  // A worker leaving drain still needs mutex_, so it must be free before the pool is taken down.
  lock.unlock();
  // The own pool's workers may still be leaving their drain loop.
  ownPool_.reset();
  // Lowered again so that requests started later are not aborted.
  abort_.store(false);
}

} // namespace core::web

/*
 * Runs one HTTP or HTTPS exchange through libcurl and blocks until it ends. The public calls, from
 * a plain GET to a download, become a method name, a Body and perhaps a file path for perform,
 * which sets up a leased handle, runs the transfer and turns the outcome into a Response. While it
 * runs, libcurl calls back into writeBody, readHeader and reportProgress, which share one Transfer
 * on perform's stack and note there why they stopped it. A request opened ahead goes through the
 * same perform on its own thread, where waitAtGate holds it between connection and request until
 * Ahead::send opens the gate or the destructor drops it.
 */
#include "platform/HttpRequest.h"

#include "platform/InputLimits.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <thread>

// What a request carries. The kind alone decides which of the other members perform reads: bytes
// and contentType for Raw, fields and files for Multipart. A Raw body with no bytes is still a
// body, unlike None.
struct HttpRequest::Body
{
    enum class Kind { None, Raw, Multipart };
    Kind kind = Kind::None;
    QByteArray bytes;
    QByteArray contentType;
    Fields fields;
    QList<FilePart> files;

    static Body multipart(const Fields &fields, const QList<FilePart> &files)
    {
        return {.kind = Kind::Multipart, .fields = fields, .files = files};
    }
};

// Where a request opened ahead waits between its handshake and its request.
struct RequestGate
{
    // Moves once, from Held to Open by Ahead::send or from Held to Dropped by Ahead's destructor,
    // and never back.
    enum class State { Held, Open, Dropped };

    // The state changes under the mutex so that a waiter which has just tested it, and is about to
    // sleep, cannot miss the wake-up. The notice goes out after the unlock, so the woken thread
    // does not run straight into a held mutex.
    void set(State to)
    {
        {
            const std::lock_guard lock(mutex);
            state = to;
        }
        changed.notify_all();
    }
    bool dropped() const { return state == State::Dropped; }

    std::mutex mutex;
    std::condition_variable changed;
    // Atomic because reportProgress reads it through dropped() without taking the mutex.
    std::atomic<State> state = State::Held;
    // These two flags need no lock: the transfer's thread alone touches them until it ends, and
    // Ahead::send reads lost only after joining it.
    bool waited = false; // the connection was made before the request was let go
    bool lost = false;   // and the server had closed it by then
};

namespace {

// 262144 bytes, four times the library's default. It is a long because curl_easy_setopt takes its
// value through variadic arguments and reads a long for this option.
constexpr long kUploadBufferBytes = 256 * 1024;

// perform calls this before it takes a handle or touches the shared cache. Threads arriving
// together wait here until the one that got in first has finished the set-up.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the requests of the process share: TLS sessions and looked-up names. Services close
// each connection after their reply, so without a resumed session every post of an upload
// would pay a full handshake again, the server's certificate sent and checked each time.
// libcurl resumes a session only with the same host, port and TLS settings (the trusted
// certificates among them). Made once, never freed: a job thread may still be using it
// while the process exits.
class SharedCache
{
public:
    // Null when libcurl could not make the share; perform then goes on without one, at the cost of
    // full handshakes and look-ups.
    static CURLSH *handle()
    {
        static SharedCache *cache = new SharedCache;
        return cache->share;
    }

private:
    SharedCache() : share(curl_share_init())
    {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock);
        // The lock callbacks are static, so they find their mutexes through this pointer.
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    // One mutex for each kind of shared data, so a name look-up does not hold up a thread storing
    // a TLS session. The access mode is ignored: readers exclude one another as well.
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *context)
    {
        static_cast<SharedCache *>(context)->mutexes.at(size_t(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *context)
    {
        static_cast<SharedCache *>(context)->mutexes.at(size_t(data)).unlock();
    }

    CURLSH *share;
    // Sized by the enum's end marker, so each kind of data libcurl can name has a slot.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// One deleter for the three libcurl types; the pointer's type picks the overload.
struct CurlDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
    void operator()(curl_mime *mime) const { curl_mime_free(mime); }
};

// One easy handle a thread, lent to one request at a time and reset when it is given back (a
// request made from another's callback gets a handle of its own). libcurl keeps with a handle
// the store it built from a file of trusted certificates, so the requests of a run to a service
// with its own authority no longer read and parse that file each.
class HandleLease
{
public:
    // The first lease on a thread makes the kept handle, and later ones find it free again. A
    // lease taken while it is lent, as when a progress handler makes a request of its own, falls
    // through to a handle that is freed with the lease. The handle is null if libcurl could not
    // make one, so the caller must check get().
    HandleLease()
    {
        thread_local Kept kept;
        if (!kept.lent) {
            if (!kept.curl)
                kept.curl.reset(curl_easy_init());
            if (kept.curl) {
                owner = &kept;
                kept.lent = true;
                handle = kept.curl.get();
                return;
            }
        }
        own.reset(curl_easy_init());
        handle = own.get();
    }
    ~HandleLease()
    {
        if (owner) {
            // Clears the options, among them pointers to locals of the perform that is ending, so
            // that no method, credentials or header list carries over to the next request. What
            // libcurl caches in the handle survives the reset.
            curl_easy_reset(handle);
            owner->lent = false;
        }
    }
    HandleLease(const HandleLease &) = delete;
    HandleLease &operator=(const HandleLease &) = delete;

    CURL *get() const { return handle; }

private:
    struct Kept
    {
        std::unique_ptr<CURL, CurlDeleter> curl;
        bool lent = false;
    };
    Kept *owner = nullptr;
    std::unique_ptr<CURL, CurlDeleter> own;
    CURL *handle = nullptr;
};

// State shared by perform and its callbacks, which libcurl runs on the thread inside
// curl_easy_perform, so no lock is needed. The flags record which callback ended the transfer and
// why, since libcurl's own code says only that a callback did.
struct Transfer
{
    HttpRequest::Response *response = nullptr;
    WholeFile *file = nullptr;
    bool writeFailed = false;
    qint64 maxBodyBytes = 0;
    qint64 bodyBytes = 0;
    bool bodyTooLarge = false;
    const std::function<bool()> *cancelPredicate = nullptr;
    const std::function<void(qint64, qint64)> *progressHandler = nullptr;
    const std::function<void()> *sentHandler = nullptr;
    bool uploading = false;
    bool sentReported = false;
    RequestGate *gate = nullptr;
    // Used by waitAtGate alone to set the deadline; a request without a gate gives its limit to
    // libcurl. With 60000 here, a request opened at 0 s and let go at 20 s has until 80 s.
    int timeoutMsecs = 0;
    // Of a request opened ahead, whose time-out starts when it is let go, not at its connect.
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
};

// Takes one piece of the reply body. Returning fewer bytes than were given makes libcurl fail the
// transfer, which is how both error paths stop it.
size_t writeBody(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    const auto length = qint64(bytes);
    // libcurl hands over decompressed bytes, so a small compressed reply cannot grow past it.
    transfer->bodyBytes += length;
    // The count includes the piece at hand, which is refused whole: with a limit of 100 and 90
    // bytes taken, 10 more still pass but 20 more make 110 and fail. With a limit of 0 only an
    // empty body passes.
    if (transfer->bodyBytes > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        transfer->response->body = QByteArray();
        return 0;
    }
    if (transfer->file) {
        if (transfer->file->write(data, length) != length) {
            transfer->writeFailed = true;
            return 0;
        }
    } else {
        transfer->response->body.append(data, length);
    }
    return bytes;
}

// libcurl calls this once for each complete header line, the status line and the closing blank
// line included.
size_t readHeader(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Each status line starts a new reply (a redirect, a 100 Continue): keep only the last.
    if (line.startsWith("HTTP/")) {
        transfer->response->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // Split at the first colon only, so "X-Time: 12:30" gives "X-Time" and "12:30". The blank
        // line that ends the headers has no colon and is passed over.
        transfer->response->headers.append(
            {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// Called repeatedly while the transfer runs, also when no bytes move, which makes it the place to
// notice a cancel, a dropped gate or a passed deadline. A non-zero return aborts the transfer.
int reportProgress(void *context, curl_off_t downloadTotal, curl_off_t downloaded,
                   curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto *transfer = static_cast<Transfer *>(context);
    // An unset std::function throws when called, hence the test before each of the three handlers.
    // Cancelling comes first, so it is the reason reported even if the deadline has passed too.
    if (*transfer->cancelPredicate && (*transfer->cancelPredicate)()) {
        transfer->response->cancelled = true;
        return 1;
    }
    // Covers a request dropped while it is still connecting; without this, Ahead's destructor
    // would wait in its join for the connection to be made or to fail.
    if (transfer->gate && transfer->gate->dropped())
        return 1;
    // A default time_point stands for no deadline. Only waitAtGate sets one.
    if (transfer->deadline != std::chrono::steady_clock::time_point() &&
        std::chrono::steady_clock::now() > transfer->deadline) {
        transfer->timedOut = true;
        return 1;
    }
    // The total must be above 0, or an upload not yet begun, at 0 of 0, would count as sent. An
    // empty body is therefore never reported. The flag keeps later calls, with the same full
    // count, from reporting again.
    if (transfer->uploading && !transfer->sentReported && uploadTotal > 0 &&
        uploaded == uploadTotal) {
        transfer->sentReported = true;
        if (*transfer->sentHandler)
            (*transfer->sentHandler)();
    }
    if (*transfer->progressHandler) {
        // An upload of 1000 bytes reports 300 of 1000 on its way; once all 1000 are gone, the
        // handler gets the reply's counts instead, starting from 0.
        if (transfer->uploading && uploaded < uploadTotal)
            (*transfer->progressHandler)(qint64(uploaded), qint64(uploadTotal));
        else
            (*transfer->progressHandler)(qint64(downloaded), qint64(downloadTotal));
    }
    return 0;
}

// libcurl calls this when the connection is ready and the request not yet sent. It blocks the
// transfer's thread, so reportProgress does not run meanwhile and a drop has to be noticed here
// after the wait.
int waitAtGate(void *context, char *, char *, int, int)
{
    auto *transfer = static_cast<Transfer *>(context);
    RequestGate &gate = *transfer->gate;
    std::unique_lock lock(gate.mutex);
    // Stays false when send() came before the connection was ready: the connection then never sat
    // idle, and a failure on it is reported rather than tried again.
    if (gate.state == RequestGate::State::Held)
        gate.waited = true;
    // The condition is tested before sleeping and after each wake-up, so a gate already opened or
    // dropped passes straight through.
    gate.changed.wait(lock, [&] { return gate.state != RequestGate::State::Held; });
    if (gate.dropped())
        return CURL_PREREQFUNC_ABORT;
    // Called again for each redirect: the time-out runs from the first.
    if (transfer->timeoutMsecs > 0 && transfer->deadline == std::chrono::steady_clock::time_point())
        transfer->deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(transfer->timeoutMsecs);
    return CURL_PREREQFUNC_OK;
}

// Encodes the UTF-8 bytes, separators included: "a&b=c" becomes "a%26b%3Dc" and cannot be taken
// for a second field.
QByteArray percentEncode(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

QByteArray HttpRequest::Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // A missing header and one with an empty value look the same to the caller.
    return {};
}

HttpRequest::HttpRequest(const QUrl &url) : url(url) {}

void HttpRequest::addHeader(const QByteArray &name, const QByteArray &value)
{
    // Adding a name twice sends two headers; nothing is replaced.
    headers.append({name, value});
}

void HttpRequest::setUserAgent(const QByteArray &newUserAgent)
{
    userAgent = newUserAgent;
}

void HttpRequest::setBasicAuth(const QString &user, const QString &password)
{
    authUser = user;
    authPassword = password;
    // Kept apart from the texts, so that an empty user or password is still sent.
    hasAuth = true;
}

void HttpRequest::setTimeout(int msecs)
{
    timeoutMsecs = msecs;
}

void HttpRequest::setConnectTimeout(int msecs)
{
    connectTimeoutMsecs = msecs;
}

void HttpRequest::setFollowRedirects(bool follow)
{
    followRedirects = follow;
}

void HttpRequest::setMaxBodyBytes(qint64 bytes)
{
    // A negative limit counts as 0, which refuses any reply with a body.
    maxBodyBytes = std::max<qint64>(0, bytes);
}

void HttpRequest::setCaFile(const QString &path)
{
    caFile = path;
}

void HttpRequest::setCancelPredicate(std::function<bool()> predicate)
{
    cancelPredicate = std::move(predicate);
}

void HttpRequest::setProgressHandler(std::function<void(qint64 done, qint64 total)> handler)
{
    progressHandler = std::move(handler);
}

void HttpRequest::setSentHandler(std::function<void()> handler)
{
    sentHandler = std::move(handler);
}

// All that the thread of a request opened ahead works on. It lives on the heap so that its address
// stays the same while the Ahead owning it is moved, and the thread must be joined before it is
// freed.
struct HttpRequest::Ahead::Run
{
    HttpRequest request;
    QByteArray method;
    Body body;
    RequestGate gate;
    Response response;
    std::thread thread;
};

HttpRequest::Ahead::Ahead(std::unique_ptr<Run> run) : run(std::move(run)) {}
HttpRequest::Ahead::Ahead(Ahead &&) noexcept = default;
HttpRequest::Ahead &HttpRequest::Ahead::operator=(Ahead &&other) noexcept
{
    if (this != &other) {
        // Takes over the request held so far, which is dropped and joined when this local goes at
        // the end of the block, so assigning may wait for that thread to stop. Without the test
        // for self-assignment, the request would be dropped and nothing put back.
        const Ahead dropped(std::move(*this));
        run = std::move(other.run);
    }
    return *this;
}

// Nothing is left to do once the run was moved out, by a move or by send(). Otherwise the drop
// wakes the thread at the gate or aborts its connecting, and the join keeps Run alive until the
// thread has let go of it.
HttpRequest::Ahead::~Ahead()
{
    if (!run)
        return;
    run->gate.set(RequestGate::State::Dropped);
    run->thread.join();
}

HttpRequest::Response HttpRequest::Ahead::send()
{
    if (!run)
        return {.error = QStringLiteral("The request was sent already")};
    // Taken out first, so a second call finds nothing to send and the destructor nothing to drop.
    const std::unique_ptr<Run> sent = std::move(run);
    sent->gate.set(RequestGate::State::Open);
    sent->thread.join();
    // Set only when no status came back on a connection that had waited. The repeat runs on the
    // caller's thread without a gate, on a new connection and with the whole time-out again.
    if (sent->gate.lost)
        return sent->request.perform(sent->method, sent->body, {});
    return std::move(sent->response);
}

HttpRequest::Ahead HttpRequest::openAhead() const
{
    return openAhead("GET", Body{});
}

HttpRequest::Ahead HttpRequest::openAheadMultipart(const Fields &fields,
                                                   const QList<FilePart> &files) const
{
    return openAhead("POST", Body::multipart(fields, files));
}

HttpRequest::Ahead HttpRequest::openAhead(const QByteArray &method, Body body) const
{
    auto run = std::make_unique<Ahead::Run>();
    // A copy, handlers included: changes made to this request afterwards do not reach the one
    // opened ahead.
    run->request = *this;
    run->method = method;
    run->body = std::move(body);
    // The thread gets the plain pointer because ownership moves into the Ahead returned below,
    // while the Run itself stays where it is.
    Ahead::Run *started = run.get();
    run->thread = std::thread([started] {
        started->response =
            started->request.perform(started->method, started->body, {}, &started->gate);
    });
    return Ahead(std::move(run));
}

QByteArray HttpRequest::encodeForm(const Fields &fields)
{
    QByteArray encoded;
    for (const auto &[name, value] : fields) {
        // Works as the test for the first pair because each pair adds at least "=": an empty pair
        // followed by a=1 gives "=&a=1".
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += percentEncode(name) + '=' + percentEncode(value);
    }
    return encoded;
}

HttpRequest::Response HttpRequest::get()
{
    return perform("GET", Body{}, {});
}

HttpRequest::Response HttpRequest::postForm(const Fields &fields)
{
    Body body;
    body.kind = Body::Kind::Raw;
    body.bytes = encodeForm(fields);
    body.contentType = "application/x-www-form-urlencoded";
    return perform("POST", body, {});
}

HttpRequest::Response HttpRequest::postMultipart(const Fields &fields, const QList<FilePart> &files)
{
    return perform("POST", Body::multipart(fields, files), {});
}

HttpRequest::Response HttpRequest::postRaw(const QByteArray &bytes, const QByteArray &contentType)
{
    return send("POST", bytes, contentType);
}

HttpRequest::Response HttpRequest::send(const QByteArray &method, const QByteArray &bytes,
                                        const QByteArray &contentType)
{
    Body body;
    body.kind = Body::Kind::Raw;
    body.bytes = bytes;
    body.contentType = contentType;
    return perform(method, body, {});
}

HttpRequest::Response HttpRequest::download(const QString &path)
{
    // The path is what makes perform write to a file; an empty one would leave the body in the
    // response.
    return perform("GET", Body{}, path);
}

// Carries out any request, on the caller's thread or an Ahead's. Problems found before the
// transfer return early with an error and status 0. An HTTP error such as 404 is no transfer
// failure: error stays empty and ok() is false through the status.
HttpRequest::Response HttpRequest::perform(const QByteArray &method, const Body &body,
                                           const QString &downloadPath, RequestGate *gate) const
{
    Response response;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        response.error = QStringLiteral("Not an http or https URL");
        return response;
    }
    std::unique_ptr<WholeFile> file;
    if (!downloadPath.isEmpty()) {
        file = std::make_unique<WholeFile>(downloadPath);
        // Opened before anything is sent, so a path that cannot be written costs no request.
        if (!file->open(QIODevice::WriteOnly)) {
            response.error = QStringLiteral("Cannot write ") + downloadPath;
            return response;
        }
    }

    // Declared before the lease: its handle is reset, and lets go of them, before they go.
    std::unique_ptr<curl_slist, CurlDeleter> headerList;
    std::unique_ptr<curl_mime, CurlDeleter> mime;
    // Starts empty, so that an empty buffer after a failure means libcurl left no message and its
    // general text for the code is used.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    initialiseCurl();
    const HandleLease lease;
    CURL *handle = lease.get();
    if (!handle) {
        response.error = QStringLiteral("Could not set up the transfer");
        return response;
    }

    transfer.response = &response;
    transfer.file = file.get();
    transfer.cancelPredicate = &cancelPredicate;
    transfer.progressHandler = &progressHandler;
    transfer.sentHandler = &sentHandler;
    transfer.gate = gate;
    transfer.timeoutMsecs = timeoutMsecs;
    transfer.uploading = body.kind != Body::Kind::None;
    transfer.maxBodyBytes = maxBodyBytes;

    const QByteArray encodedUrl = url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its time-outs, which would act on the whole process and
    // do not suit a program with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A connection for each request, as when every request had a handle of its own.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    if (CURLSH *share = SharedCache::handle())
        curl_easy_setopt(handle, CURLOPT_SHARE, share);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Holds for each redirect too: one leading to a file or ftp address fails the transfer.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // libcurl's clock would also count the time spent at the gate, so a gated request gets no
    // limit here and reportProgress enforces its deadline.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, gate ? 0L : long(timeoutMsecs));
    if (gate) {
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, waitAtGate);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMsecs));
    // A reply to a request that carries a body is a short status, not worth compressing: the
    // header would only be one more for the server to read on every post of an upload.
    if (body.kind == Body::Kind::None)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves out the progress callback by default, and with it would go cancelling,
    // dropping and the deadline of a request opened ahead.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    const QByteArray caPath = QFile::encodeName(caFile);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caPath.constData());
        // The library's own folder of the system's certificates would be trusted beside the
        // file, and a store that reads a folder is one libcurl never keeps between requests.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }

    const QByteArray user = authUser.toUtf8();
    const QByteArray password = authPassword.toUtf8();
    if (hasAuth) {
        // With Basic the only method allowed, libcurl sends the credentials with the first request
        // rather than after a 401.
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }

    curl_slist *list = nullptr;
    for (const auto &[name, value] : headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    // Replaces the form type libcurl would otherwise give such a body. A multipart body gets no
    // header here, since libcurl must write the boundary into it.
    if (body.kind == Body::Kind::Raw && !body.contentType.isEmpty())
        list = curl_slist_append(list, ("Content-Type: " + body.contentType).constData());
    // A large body is sent at once, not after a 100 Continue round trip.
    if (body.kind != Body::Kind::None)
        list = curl_slist_append(list, "Expect:");
    // libcurl keeps only the pointer to the list, so the list has to outlive the transfer.
    headerList.reset(list);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);

    if (body.kind == Body::Kind::Raw) {
        // The explicit size lets bytes with zeros in them go out whole. libcurl does not copy the
        // bytes set below, so body must stay unchanged until the transfer ends.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.bytes.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.bytes.constData());
    } else if (body.kind == Body::Kind::Multipart) {
        mime.reset(curl_mime_init(handle));
        for (const auto &[name, value] : body.fields) {
            curl_mimepart *part = curl_mime_addpart(mime.get());
            const QByteArray bytes = value.toUtf8();
            curl_mime_name(part, name.toUtf8().constData());
            curl_mime_data(part, bytes.constData(), size_t(bytes.size()));
        }
        for (const FilePart &filePart : body.files) {
            curl_mimepart *part = curl_mime_addpart(mime.get());
            curl_mime_name(part, filePart.field.toUtf8().constData());
            QString fileName = filePart.fileName;
            // Data wins over a path when both are given; with neither, the part is sent empty.
            if (filePart.data.isEmpty() && !filePart.path.isEmpty()) {
                // libcurl opens the file only while sending; asking now gives an error that names
                // the path before any connection is made.
                if (!QFileInfo(filePart.path).isReadable()) {
                    response.error = QStringLiteral("Cannot read ") + filePart.path;
                    return response;
                }
                curl_mime_filedata(part, QFile::encodeName(filePart.path).constData());
                if (fileName.isEmpty())
                    fileName = QFileInfo(filePart.path).fileName();
            } else {
                curl_mime_data(part, filePart.data.constData(), size_t(filePart.data.size()));
            }
            // A part with a path of "/tmp/a.jpg" and no name of its own is sent as "a.jpg", one
            // made from data as "file".
            curl_mime_filename(part, fileName.isEmpty() ? "file" : fileName.toUtf8().constData());
            const QByteArray type = filePart.contentType.isEmpty()
                                        ? QByteArray("application/octet-stream")
                                        : filePart.contentType.toUtf8();
            curl_mime_type(part, type.constData());
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
    }
    // The library's default sends a body 64 KiB at a time, each piece two file reads, two polls
    // and a turn of its loop: some 190 system calls more for a 12-megapixel photo.
    if (body.kind != Body::Kind::None)
        curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    if (method == "POST" && body.kind == Body::Kind::None)
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Changes only the word in the request line; the body options above still decide what is sent,
    // so a PUT goes out like a POST under another name.
    if (method != "GET" && method != "POST")
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());

    // Blocks until the transfer ends; the callbacks, and the wait at the gate, all run inside this
    // call.
    const CURLcode code = curl_easy_perform(handle);

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = int(status);
    char *effective = nullptr;
    // The text belongs to the handle, so it is copied out before the lease gives the handle back.
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveUrl = QUrl::fromEncoded(QByteArray(effective));

    // As libcurl itself does for a kept connection that turns out closed.
    if (gate && gate->waited && status == 0 &&
        (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING))
        gate->lost = true;
    if (code != CURLE_OK) {
        // The flags are looked at before libcurl's message, which for a transfer stopped by a
        // callback would not tell the reason.
        if (response.cancelled)
            response.error = QStringLiteral("Cancelled");
        else if (transfer.bodyTooLarge)
            response.error =
                QStringLiteral("The reply is ") + InputLimits::largerThan(maxBodyBytes);
        else if (transfer.writeFailed)
            response.error = QStringLiteral("Cannot write ") + downloadPath;
        else if (transfer.timedOut)
            response.error =
                QStringLiteral("Operation timed out after %1 milliseconds").arg(timeoutMsecs);
        else
            response.error =
                QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    }
    if (file) {
        // The body of a 404 was written to the file like any other and is discarded here. A commit
        // that fails sets the error, so ok() turns false for a 2xx reply as well.
        if (response.ok()) {
            if (!file->commit())
                response.error = QStringLiteral("Cannot write ") + downloadPath;
        } else {
            file->cancelWriting();
        }
    }
    return response;
}

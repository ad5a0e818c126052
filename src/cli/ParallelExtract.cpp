#include "cli/ParallelExtract.h"

#include "core/AddressScanner.h"
#include "core/TextDecoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

namespace {

enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

// The mark table of the loader. Only needed to know how to decode a chunk
// from the middle of the file; the first chunk goes through the loader's
// decoder whole, mark and all.
Encoding EncodingOf(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        return Encoding::Utf8;
    }
    if (head.substr(0, 2) == "\xFF\xFE") {
        return Encoding::Utf16Le;
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        return Encoding::Utf16Be;
    }
    return Encoding::Ansi;
}

std::size_t MarkSize(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return 3;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return 2;
    case Encoding::Ansi:
        break;
    }
    return 0;
}

bool IsWide(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
}

// Fed to a fresh decoder before a chunk from the middle of the file, so that
// it decodes the chunk as the file's encoding: the decoder cannot be told an
// encoding, but it reads a mark. ANSI needs none, since every chunk after the
// first begins with an ASCII unit, which no mark begins with.
std::string_view ContinuationPrefix(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16Le:
        return "\xFF\xFE";
    case Encoding::Utf16Be:
        return "\xFE\xFF";
    case Encoding::Ansi:
        break;
    }
    return {};
}

// One code unit of the file at byte offset `at` (wide units are two bytes).
unsigned UnitAt(std::string_view bytes, std::size_t at, Encoding encoding) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (encoding) {
    case Encoding::Utf16Le:
        return byte(at) | (unsigned{byte(at + 1)} << 8);
    case Encoding::Utf16Be:
        return (unsigned{byte(at)} << 8) | byte(at + 1);
    case Encoding::Ansi:
    case Encoding::Utf8:
        break;
    }
    return byte(at);
}

// An ASCII unit is never part of a UTF-8 sequence or a surrogate pair.
bool AllowsCut(unsigned unit) { return unit < 0x80 && (unit < '0' || unit > '9'); }

struct Job {
    std::string bytes;
    std::string_view prefix;
    bool scan = true; // false behind the text's end: only checked for ill-formed UTF-8
    std::vector<AddressKey> keys;
    std::exception_ptr error;
    bool finished = false;
};

void RunJob(Job& job, core::AddressMatcher& matcher, std::u16string& text) {
    try {
        text.clear();
        core::TextStreamDecoder decoder;
        decoder.Feed(job.prefix, text);
        decoder.Feed(job.bytes, text);
        decoder.Finish(text);
        if (job.scan) {
            matcher.Scan(text, 0, false, [&](const core::AddressMatch& match) {
                job.keys.push_back(PackAddress(match.text));
            });
        }
    } catch (...) {
        job.error = std::current_exception();
    }
    job.bytes = std::string();
}

} // namespace

struct ParallelAddressExtractor::State {
    Consumer consume;
    ExtractSettings settings;
    unsigned threadCount = 1;

    // Reader side, only touched by the calling thread.
    std::string buffer;          // bytes not yet given to a chunk
    std::size_t unitOrigin = 0;  // where whole units start in `buffer`
    std::size_t noCutBefore = 0; // cut positions below this were searched in vain
    bool first = true;           // the next chunk begins the file
    Encoding encoding = Encoding::Ansi;
    bool textEnded = false; // a chunk with a NUL has been handed out
    bool finished = false;

    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable jobFinished;
    std::deque<Job*> queue;                // waiting for a worker
    std::deque<std::unique_ptr<Job>> jobs; // handed out, in file order
    bool stopping = false;
    std::vector<std::thread> workers;

    void WorkerLoop() {
        core::AddressMatcher matcher(core::AddressPattern::Strict);
        std::u16string text;
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex);
                workAvailable.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                job = queue.front();
                queue.pop_front();
            }
            RunJob(*job, matcher, text);
            {
                std::lock_guard lock(mutex);
                job->finished = true;
            }
            jobFinished.notify_all();
        }
    }

    void StartWorkers() {
        workers.reserve(threadCount);
        for (unsigned i = 0; i < threadCount; ++i) {
            workers.emplace_back([this] { WorkerLoop(); });
        }
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            queue.clear();
        }
        workAvailable.notify_all();
        for (auto& worker : workers) {
            worker.join();
        }
        workers.clear();
    }

    bool HasNul(std::string_view bytes, std::size_t origin) const {
        if (!IsWide(encoding)) {
            return bytes.find('\0', origin) != std::string_view::npos;
        }
        for (std::size_t at = origin; at + 2 <= bytes.size(); at += 2) {
            if (UnitAt(bytes, at, encoding) == 0) {
                return true;
            }
        }
        return false;
    }

    // The last byte offset at which `buffer` may be cut, or 0 for none.
    std::size_t FindCut() {
        const std::size_t unit = IsWide(encoding) ? 2 : 1;
        if (buffer.size() < unitOrigin + 2 * unit) {
            return 0;
        }
        const std::size_t units = (buffer.size() - unitOrigin) / unit;
        const std::size_t lowest = std::max<std::size_t>(1, noCutBefore);
        for (std::size_t u = units - 1; u >= lowest; --u) {
            const std::size_t at = unitOrigin + u * unit;
            if (AllowsCut(UnitAt(buffer, at, encoding)) &&
                AllowsCut(UnitAt(buffer, at - unit, encoding))) {
                return at;
            }
        }
        noCutBefore = units;
        return 0;
    }

    void Submit(std::size_t cut) {
        auto job = std::make_unique<Job>();
        job->prefix = first ? std::string_view() : ContinuationPrefix(encoding);
        job->scan = !textEnded;
        if (cut == buffer.size()) {
            job->bytes = std::move(buffer);
            buffer.clear();
        } else {
            job->bytes.assign(buffer, 0, cut);
            buffer.erase(0, cut);
        }
        if (!textEnded && HasNul(job->bytes, unitOrigin)) {
            textEnded = true;
        }
        first = false;
        unitOrigin = 0;
        noCutBefore = 0;

        if (workers.empty()) {
            StartWorkers();
        }
        const std::size_t limit = 2 * std::size_t{threadCount} + 2;
        while (jobs.size() >= limit) {
            HandOnHead(true);
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(job.get());
            jobs.push_back(std::move(job));
        }
        workAvailable.notify_one();
    }

    // Hands on the oldest job's matches once it is finished; waits for it
    // when `wait` is set. Returns whether a job was handed on.
    bool HandOnHead(bool wait) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex);
            if (jobs.empty()) {
                return false;
            }
            if (wait) {
                jobFinished.wait(lock, [&] { return jobs.front()->finished; });
            } else if (!jobs.front()->finished) {
                return false;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job->error) {
            std::rethrow_exception(job->error);
        }
        if (job->scan) {
            consume(job->keys);
        }
        return true;
    }

    void CutChunks() {
        while (buffer.size() >= settings.chunkSize) {
            if (first) {
                encoding = EncodingOf(buffer);
                unitOrigin = MarkSize(encoding);
            }
            const std::size_t cut = FindCut();
            if (cut == 0) {
                return;
            }
            Submit(cut);
        }
    }

    bool Done() const { return textEnded && encoding != Encoding::Utf8; }
};

ParallelAddressExtractor::ParallelAddressExtractor(Consumer consume, ExtractSettings settings)
    : m_state(std::make_unique<State>()) {
    // Below four bytes the first chunk could not hold a whole mark and a unit.
    settings.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    m_state->consume = std::move(consume);
    m_state->settings = settings;
    m_state->threadCount = settings.threads != 0
                               ? settings.threads
                               : std::max(1u, std::thread::hardware_concurrency());
}

ParallelAddressExtractor::~ParallelAddressExtractor() { m_state->StopWorkers(); }

void ParallelAddressExtractor::Feed(std::string_view bytes) {
    State& s = *m_state;
    if (s.Done() || s.finished) {
        return;
    }
    s.buffer.append(bytes);
    s.CutChunks();
    while (s.HandOnHead(false)) {
    }
}

bool ParallelAddressExtractor::Done() const { return m_state->Done(); }

void ParallelAddressExtractor::Finish() {
    State& s = *m_state;
    if (s.finished) {
        return;
    }
    s.finished = true;
    if (!s.buffer.empty() && !s.Done()) {
        if (s.first) {
            // The whole file is one chunk: no thread is worth starting.
            s.encoding = EncodingOf(s.buffer);
            Job job;
            job.bytes = std::move(s.buffer);
            core::AddressMatcher matcher(core::AddressPattern::Strict);
            std::u16string text;
            RunJob(job, matcher, text);
            if (job.error) {
                std::rethrow_exception(job.error);
            }
            s.consume(job.keys);
            return;
        }
        s.Submit(s.buffer.size());
    }
    while (s.HandOnHead(true)) {
    }
}

void ExtractAddressesInParallel(int fd, std::u16string_view name,
                                const ParallelAddressExtractor::Consumer& consume,
                                ExtractSettings settings) {
    ParallelAddressExtractor extractor(consume, settings);
    core::ReadInPieces(fd, name, settings.chunkSize, [&](std::string_view bytes) {
        extractor.Feed(bytes);
        return !extractor.Done();
    });
    extractor.Finish();
}

} // namespace cli

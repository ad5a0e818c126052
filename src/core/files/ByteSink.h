// Where content is written in pieces (a file being saved, standard output),
// and the buffer that turns many small pieces into few large writes. A sink
// reports a failed write by throwing; what it throws is the writer's choice.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

class ByteSink {
public:
    virtual void Write(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Collects small pieces into large writes of `WriteThrough`. Flush must be
// called at the end; the destructor does not, since it could not report a
// failure.
class BufferedSink : public ByteSink {
public:
    void Write(std::string_view bytes) override;
    void Flush();

protected:
    BufferedSink();
    ~BufferedSink() = default;
    virtual void WriteThrough(std::string_view bytes) = 0;

private:
    std::string m_buffer;
};

// Writes the content into the sink; it may throw, which ends the save.
using ContentWriter = std::function<void(ByteSink&)>;

} // namespace core

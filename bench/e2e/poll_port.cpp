/*
 * Gives the driver a port object whose operations run on an open file descriptor. The constructor
 * fills the object with static functions and stores the instance's own address in its private
 * bytes. Each transfer gets that instance back through From and then loops over poll, read or
 * write until the length is met or the line gives up. Both transfers return the bytes moved so
 * far, so a timeout or an error shows as a short count. The descriptor is borrowed: nothing here
 * closes it.
 */
#include "poll_port.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace bench {

namespace {

// true when fd became ready for events within ms.
bool Ready(int fd, short events, int ms)
{
    // Only an interrupted poll is repeated; a timeout (0) or another error (-1) both come back as
    // false.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR) {
            return r > 0;
        }
    }
}

} // namespace

PollPort::PollPort(int fd, int32_t answerTimeoutMs, int32_t byteTimeoutMs)
    : fd_(fd), answerTimeoutMs_(answerTimeoutMs), byteTimeoutMs_(byteTimeoutMs)
{
    std::memset(&object_, 0, sizeof(object_));
    object_.Kind = PORT_KIND_HOST_LINK;
    object_.Handle = fd;
    object_.PreExchange = &PreExchangeOp;
    object_.SetExchange = &SetExchangeOp;
    object_.Read = &ReadOp;
    object_.Write = &WriteOp;
    PollPort* self = this; // the host's private bytes lead back to this port
    // The address itself is copied in, so the port must stay where it was built for as long as the
    // driver holds the object.
    std::memcpy(object_.HostPrivate0, &self, sizeof(self));
}

PollPort* PollPort::From(PortObject* port)
{
    PollPort* self = nullptr;
    std::memcpy(&self, port->HostPrivate0, sizeof(self));
    return self;
}

int32_t MBRTU_CALL PollPort::PreExchangeOp(PortObject*, int32_t)
{
    return 1;
}

int32_t MBRTU_CALL PollPort::SetExchangeOp(PortObject*, int32_t)
{
    return 1;
}

int32_t MBRTU_CALL PollPort::ReadOp(PortObject* port, ConnSection*, uint8_t* bytes, int32_t length)
{
    PollPort* self = From(port);
    int32_t got = 0;
    while (got < length) {
        // The longer wait depends on got, so a wake-up that delivers no byte still leaves the
        // answer timeout in force.
        if (!Ready(self->fd_, POLLIN, got == 0 ? self->answerTimeoutMs_ : self->byteTimeoutMs_)) {
            break;
        }
        const ssize_t n = read(self->fd_, bytes + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return got;
}

int32_t MBRTU_CALL PollPort::WriteOp(PortObject* port, ConnSection*, const uint8_t* bytes, int32_t length)
{
    PollPort* self = From(port);
    int32_t sent = 0;
    while (sent < length) {
        const ssize_t n = write(self->fd_, bytes + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            // Nothing was sent, so the same remaining bytes are offered again.
            continue;
        } else if (n < 0 && errno == EAGAIN && Ready(self->fd_, POLLOUT, self->answerTimeoutMs_)) {
            continue;
        } else {
            break;
        }
    }
    return sent;
}

} // namespace bench

// The host's port object around a port written in C++: the unit tests'
// scripted port, the fuzz targets' and the micro benchmarks'. A port derives
// from PortShell<Port> and has the members PreExchange(zero),
// SetExchange(flag), Read(conn, bytes, length) and Write(conn, bytes, length);
// the object's four operations find the port again through the host's private
// bytes and call them.
#ifndef MBRTU_TESTS_SUPPORT_PORT_SHELL_H
#define MBRTU_TESTS_SUPPORT_PORT_SHELL_H

#include "mbrtu/host_abi.h"

#include <cstdint>
#include <cstring>

namespace test {

template <class Port> class PortShell {
public:
    PortShell(const PortShell&) = delete;
    PortShell& operator=(const PortShell&) = delete;

    PortObject* Object() { return &object_; }
    void AttachTo(DriverRecord* record)
    {
        record_ = record;
        record->Port = &object_;
    }

protected:
    // The host's private bytes hold privateFill, apart from the way back.
    explicit PortShell(int32_t handle, uint32_t kind = PORT_KIND_HOST_LINK, uint8_t privateFill = 0)
    {
        std::memset(&object_, privateFill, sizeof(object_));
        object_.Kind = kind;
        object_.Handle = handle;
        object_.PreExchange = PreExchangeOp;
        object_.SetExchange = SetExchangeOp;
        object_.Read = ReadOp;
        object_.Write = WriteOp;
        object_.TcpBlock = nullptr;
        Port* self = static_cast<Port*>(this);
        std::memcpy(object_.HostPrivate0, &self, sizeof(self));
    }
    ~PortShell() = default;

    // Whether conn is the connection section of the record the port is attached to.
    bool IsRecordConn(const ConnSection* conn) const { return record_ != nullptr && conn == &record_->Conn; }

private:
    static Port* From(PortObject* port)
    {
        Port* self = nullptr;
        std::memcpy(&self, port->HostPrivate0, sizeof(self));
        return self;
    }
    static int32_t MBRTU_CALL PreExchangeOp(PortObject* port, int32_t zero) { return From(port)->PreExchange(zero); }
    static int32_t MBRTU_CALL SetExchangeOp(PortObject* port, int32_t flag) { return From(port)->SetExchange(flag); }
    static int32_t MBRTU_CALL ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length)
    {
        return From(port)->Read(conn, bytes, length);
    }
    static int32_t MBRTU_CALL WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length)
    {
        return From(port)->Write(conn, bytes, length);
    }

    PortObject object_;
    DriverRecord* record_ = nullptr;
};

} // namespace test

#endif

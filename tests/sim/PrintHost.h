#pragma once
// A hand-written print host for driving the simulator's printing side over
// loopback: it builds the row stream of a small picture itself (serpentine from
// the bottom row, each pixel repeated, LSB first, 44-byte chunks) and answers the
// controller's PRINT_DATA requests as the program does: the prefetched chunk when
// the last one was taken, the request's own bytes when a resend is asked, a row
// position when the controller offers a slot. Switches make it misbehave.
#include "SimReport.h"
#include "SimTestClient.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest
{

using Chunk = std::array<std::uint8_t, 44>;

// A picture as the host holds it: rows top first, 'X' dark, anything else light.
using Picture = std::vector<std::string>;

inline std::vector<Chunk> StreamChunks(const Picture &rows, int repeat)
{
    std::vector<bool> bits;
    const int h = int(rows.size());
    for (int k = 0; k < h; ++k) {
        const std::string &row = rows[std::size_t(h - 1 - k)];
        const int w = int(row.size());
        for (int i = 0; i < w; ++i) {
            const char c = row[std::size_t(k % 2 == 0 ? i : w - 1 - i)];
            for (int r = 0; r < repeat; ++r)
                bits.push_back(c == 'X');
        }
    }
    std::vector<Chunk> chunks((bits.size() + 351) / 352, Chunk{});
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            chunks[i / 352][(i % 352) / 8] |= std::uint8_t(1u << (i % 8));
    }
    return chunks;
}

inline void Put32(zrmsim::Report &r, std::size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        r[at + std::size_t(i)] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
inline void Put16(zrmsim::Report &r, std::size_t at, int v)
{
    r[at] = std::uint8_t(v);
    r[at + 1] = std::uint8_t(unsigned(v) >> 8);
}
inline std::int32_t Get32(const zrmsim::Report &r, std::size_t at)
{
    return std::int32_t(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | std::uint32_t(r[at + 3]) << 24);
}

struct HostJob {
    Picture picture;
    int repeat = 1;     // pixel repeat of the stream (ScaleImage = 1 / repeat)
    int widthField = 0; // 0: picture width x repeat
    int scaleByte = 1;
    std::int32_t startX = 100, startY = 2000, rowPitch = 10;
    int pwm = 500, speed = 524, runUp = 300, powerLimit = 250, kp = 10, ki = 2;
    int rows() const { return int(picture.size()); }
    std::int32_t rowY(int i) const { return startY + rowPitch * i; }
};

inline zrmsim::Report StartReport(const HostJob &job)
{
    zrmsim::Report r{};
    r[1] = 0x23;
    Put16(r, 6, job.pwm);
    Put32(r, 8, job.startX);
    Put32(r, 12, job.startY);
    const int width = job.widthField ? job.widthField : int(job.picture.at(0).size()) * job.repeat;
    Put32(r, 16, width);
    Put32(r, 20, job.runUp);
    r[24] = 0;
    r[25] = std::uint8_t(job.scaleByte);
    Put32(r, 28, job.rows());
    Put16(r, 32, job.powerLimit);
    Put16(r, 34, job.speed);
    r[36] = std::uint8_t(job.kp);
    r[37] = std::uint8_t(job.ki);
    return r;
}

class PrintHost
{
public:
    PrintHost(TestClient &client, HostJob job) : m_client(client), m_job(std::move(job))
    {
        m_chunks = StreamChunks(m_job.picture, m_job.repeat);
    }

    // Misbehaviour.
    bool answerResendWithNext = false; // moves the next chunk in where the same bytes are due
    std::vector<Chunk> extraChunks;    // streamed after the picture's own chunks
    int dropLastChunks = 0;            // chunks of the picture left out at the end
    int stopAfterRequests = -1;        // sends a stop in place of this request's answer

    // Everything that came from the controller, in order, and the data reports sent.
    std::vector<zrmsim::Report> received;
    std::vector<zrmsim::Report> sent;
    int statusZeroCount = 0;

    bool sendStart()
    {
        m_control = StartReport(m_job);
        return m_client.send(m_control);
    }

    // Plays the host from the start report to the controller's end status; the status,
    // or -1 when the link ended or went quiet first.
    int run(int quietMs = 3000)
    {
        if (!sendStart())
            return -1;
        return playOn(quietMs);
    }

    int playOn(int quietMs = 3000)
    {
        zrmsim::Report r;
        while (receive(r, quietMs)) {
            if (r[1] == 0x23 && r[24] != 0)
                return r[24];
            if (!respond(r))
                return -1;
        }
        return -1;
    }

    // One report from the controller (kept in `received`); false when none came.
    bool receive(zrmsim::Report &r, int quietMs = 3000)
    {
        if (!m_client.recvReport(r, quietMs))
            return false;
        received.push_back(r);
        if (r[1] == 0x23)
            m_control = r;
        return true;
    }

    // The host's answer to a report from the controller (none to an end status).
    bool respond(const zrmsim::Report &r)
    {
        if (r[1] == 0x23) {
            if (r[24] != 0)
                return true;
            ++statusZeroCount;
            return m_stopped || firstData();
        }
        if (r[1] != 0x22)
            return true;
        ++m_requests;
        if (m_requests == stopAfterRequests) {
            zrmsim::Report stop = m_control;
            stop[1] = 0x23;
            stop[24] = 3;
            m_stopped = true;
            return m_client.send(stop);
        }
        return m_stopped || answer(r);
    }

    std::vector<zrmsim::Report> requests() const
    {
        std::vector<zrmsim::Report> out;
        for (const zrmsim::Report &r : received) {
            if (r[1] == 0x22)
                out.push_back(r);
        }
        return out;
    }

private:
    bool nextChunk(Chunk &c)
    {
        const std::size_t own = m_chunks.size() - std::size_t(dropLastChunks);
        if (m_next < own)
            c = m_chunks[m_next];
        else if (m_next - own < extraChunks.size())
            c = extraChunks[m_next - own];
        else
            return false;
        ++m_next;
        return true;
    }
    void prefetch() { m_prefetchValid = nextChunk(m_prefetch); }
    void common(zrmsim::Report &d)
    {
        Put16(d, 12, m_job.speed);
        Put16(d, 14, m_job.pwm);
        d[1] = 0x22;
    }
    bool send(const zrmsim::Report &d)
    {
        sent.push_back(d);
        return m_client.send(d);
    }

    bool firstData()
    {
        m_next = 0;
        zrmsim::Report d = m_data;
        prefetch();
        std::copy(m_prefetch.begin(), m_prefetch.end(), d.begin() + 20);
        prefetch();
        m_row = 0;
        Put32(d, 8, m_job.rowY(0));
        d[16] = 1;
        m_row = 1;
        common(d);
        m_chunkValid = true;
        d[2] = 0;
        m_data = d;
        return send(d);
    }

    bool answer(const zrmsim::Report &rq)
    {
        zrmsim::Report d = rq;
        if (rq[2] == 0 || answerResendWithNext) {
            if (m_prefetchValid)
                std::copy(m_prefetch.begin(), m_prefetch.end(), d.begin() + 20);
            m_chunkValid = m_prefetchValid;
            m_prefetchValid = false;
        }
        d[2] = m_chunkValid ? 0 : 1;
        const int slots = std::int8_t(rq[16]);
        if (m_row < m_job.rows()) {
            if (slots > 0) {
                Put32(d, 8, m_job.rowY(m_row++));
                d[16] = 1;
            } else {
                Put32(d, 8, m_job.rowY(m_row - 1));
                d[16] = 0;
            }
        } else {
            d[16] = 0;
        }
        common(d);
        m_data = d;
        if (!send(d))
            return false;
        if (!m_prefetchValid)
            prefetch();
        return true;
    }

    TestClient &m_client;
    HostJob m_job;
    std::vector<Chunk> m_chunks;
    std::size_t m_next = 0;
    Chunk m_prefetch{};
    bool m_prefetchValid = false;
    bool m_chunkValid = false;
    int m_row = 0;
    int m_requests = 0;
    bool m_stopped = false;
    zrmsim::Report m_control{};
    zrmsim::Report m_data{};
};

} // namespace simtest

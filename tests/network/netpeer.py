#!/usr/bin/env python3
"""A network node written from the datagram layouts alone, with struct.

Run inside its own network namespace by tst_networknodes. It checks the
program node's announce, attaches the node as its master, sends it a chunked
transfer with chunks left out and repairs them from the node's code-2 replies,
receives a chunked transfer from the node leaving a chunk out and asks for it
with a code-2 reply, then detaches the node. Prints one line per step and
"OK" at the end; exits non-zero with "FAIL <why>" otherwise. Every loop ends
by its own deadline, which follows the program node's progress (patience.py):
--watch names the node's process (and any it draws through).
"""
import argparse
import ipaddress
import socket
import struct
import sys
import time
import uuid

from patience import Patience

ANNOUNCE = struct.Struct('<I16s16s16s32sIHHI64s16s6s2s')
HEADER = struct.Struct('<IHH16sHHIIHHI')
REPLY = struct.Struct('<II16sII16II')
assert ANNOUNCE.size == 184 and HEADER.size == 44 and REPLY.size == 100

ANNOUNCE_MAGIC, MESSAGE_MAGIC, REPLY_MAGIC = 0x9A5F3B42, 0xD6FF344C, 0x72FA2C23
ATTACH, DETACH, PROJECT = 2, 3, 257
CHUNK = 512 - 72


def pattern(size):
    return bytes(((i * 2654435761) >> 13) & 0xFF for i in range(size))


def fail(why):
    print('FAIL ' + why, flush=True)
    sys.exit(1)


def say(line):
    print(line, flush=True)


def main():
    p = argparse.ArgumentParser()
    for name in ('node-id', 'node-addr', 'node-mac', 'node-name', 'my-id', 'my-addr'):
        p.add_argument('--' + name, required=True)
    p.add_argument('--watch', type=int, nargs='*', default=[])
    a = p.parse_args()
    overall = Patience(80, a.watch)
    node_id = uuid.UUID(a.node_id).bytes_le
    my_id = uuid.UUID(a.my_id).bytes_le
    node_addr = a.node_addr

    ann_rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ann_rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ann_rx.bind(('', 8362))
    ann_rx.setblocking(False)
    ann_tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ann_tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    ann_tx.bind((a.my_addr, 0))
    data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    data.bind((a.my_addr, 8363))
    data.setblocking(False)
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind((a.my_addr, 0))

    me = ANNOUNCE.pack(ANNOUNCE_MAGIC, my_id, bytes(16), bytes(16), b'netpeer', int(ipaddress.IPv4Address(a.my_addr)),
                       8363, 9000, 0x1, b'python master', bytes(16), bytes(6), bytes(2))
    last_announce = [0.0]
    node_announce = [None]

    def pump():
        """Announces this peer twice a second and keeps the node's newest announce."""
        if overall.spent():
            fail('deadline: ' + overall.account())
        now = time.monotonic()
        if now - last_announce[0] > 0.5:
            ann_tx.sendto(me, ('255.255.255.255', 8362))
            last_announce[0] = now
        while True:
            try:
                d, src = ann_rx.recvfrom(2048)
            except BlockingIOError:
                break
            if len(d) == 184 and src[0] == node_addr and ANNOUNCE.unpack(d)[1] == node_id:
                node_announce[0] = d

    def next_data(timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pump()
            try:
                d, src = data.recvfrom(70000)
                if src[0] == node_addr:
                    return d
            except BlockingIOError:
                time.sleep(0.002)
        return None

    def wait_announce(pred, what):
        step = Patience(20, a.watch)
        while not step.spent():
            pump()
            if node_announce[0] is not None and pred(ANNOUNCE.unpack(node_announce[0])):
                return ANNOUNCE.unpack(node_announce[0])
            time.sleep(0.01)
        fail('no announce ' + what + ' (' + step.account() + ')')

    def message(command, tid, total, chunk_size, index, payload):
        h = HEADER.pack(MESSAGE_MAGIC, 44, 0, my_id, command, 0, tid, total, chunk_size, len(payload), index)
        out.sendto(h + payload, (node_addr, 8363))

    # 1. The node's announce, field by field.
    f = wait_announce(lambda f: True, 'at all')
    magic, entity, master, reserved, version, ipv4, data_port, osc_port, roles, name, project, mac, pad = f
    expected_version = b'2.3.0.2790 Vuze (64 bits)'
    checks = [
        (magic == ANNOUNCE_MAGIC, 'magic'),
        (entity == node_id, 'entity id in GUID layout'),
        (master == bytes(16), 'no master yet'),
        (reserved == bytes(16), 'reserved'),
        (version == expected_version + bytes(32 - len(expected_version)), 'version %r' % version),
        (ipv4 == int(ipaddress.IPv4Address(node_addr)), 'ipv4 %x' % ipv4),
        (data_port == 8363, 'data port'),
        (osc_port == 7555, 'osc port'),
        (roles == 0x2, 'roles %x' % roles),
        (name == a.node_name.encode() + bytes(64 - len(a.node_name)), 'node name'),
        (mac == bytes.fromhex(a.node_mac.replace(':', '')), 'mac %s' % mac.hex()),
        (pad == bytes(2), 'padding'),
    ]
    for ok, what in checks:
        if not ok:
            fail('announce ' + what)
    say('announce-ok')

    # 2. Attach: the node names this peer as its master in its next announce.
    # The node hears data only from nodes it has heard announce: repeat the
    # attach until its announce shows it took effect.
    step = Patience(20, a.watch)
    attached = False
    while not step.spent() and not attached:
        message(ATTACH, 0, 0, 0, 0, b'')
        until = time.monotonic() + 0.5
        while time.monotonic() < until and not attached:
            pump()
            attached = node_announce[0] is not None and ANNOUNCE.unpack(node_announce[0])[2] == my_id
            time.sleep(0.01)
    if not attached:
        fail('the node did not take this master' + ' (' + step.account() + ')')
    say('attached')

    # 3. A transfer with chunks 3, 7 and 11 left out, repaired from code-2 replies.
    payload = pattern(5000)
    tid = 0x00010203
    packets = (len(payload) + CHUNK - 1) // CHUNK
    for k in range(packets):
        if k not in (3, 7, 11):
            message(PROJECT, tid, len(payload), CHUNK, k, payload[k * CHUNK:(k + 1) * CHUNK])
    want = [(3 * CHUNK, CHUNK), (7 * CHUNK, CHUNK), (11 * CHUNK, len(payload) - 11 * CHUNK)]
    repaired = False
    step = Patience(20, a.watch)
    while not step.spent() and not repaired:
        d = next_data(1.0)
        if d is None or len(d) != 100:
            continue
        r = REPLY.unpack(d)
        if r[0] != REPLY_MAGIC or r[1] != 100 or r[2] != node_id or r[4] != tid or r[21] != 0:
            fail('reply fields %r' % (r[:5],))
        if r[3] == 2:
            ranges = [(r[5 + 2 * i], r[6 + 2 * i]) for i in range(8) if r[6 + 2 * i]]
            if ranges == want:
                for off, length in ranges:
                    first = off // CHUNK
                    for k in range(first, (off + length - 1) // CHUNK + 1):
                        message(PROJECT, tid, len(payload), CHUNK, k, payload[k * CHUNK:(k + 1) * CHUNK])
        elif r[3] == 1:
            if r[5:21] != (0,) * 16:
                fail('completion reply with ranges')
            repaired = True
    if not repaired:
        fail('no completion reply' + ' (' + step.account() + ')')
    say('repaired')

    # 4. A transfer from the node: chunk 2 is left out once and asked for.
    say('waiting-transfer ' + a.my_id)
    size, got, chunk_size, ttid, asked = None, {}, None, None, False
    step = Patience(30, a.watch)
    while not step.spent():
        d = next_data(0.5)
        if d is None:
            if ttid is not None and not asked and size is not None:
                missing = [k for k in range((size + chunk_size - 1) // chunk_size) if k not in got]
                if missing == [2]:
                    out.sendto(REPLY.pack(REPLY_MAGIC, 100, my_id, 2, ttid, 2 * chunk_size, chunk_size, *([0] * 14), 0),
                               (node_addr, 8363))
                    asked = True
            continue
        h = HEADER.unpack(d[:44])
        magic, hlen, _, sender, command, _, t, total, csize, plen, index = h
        if magic != MESSAGE_MAGIC or hlen != 44 or sender != node_id or command != PROJECT:
            fail('header %r' % (h,))
        if t >> 16 != 0:
            fail('first transfer of the process has counter %d' % (t >> 16))
        if total != 3000 or csize != CHUNK or len(d) != 44 + plen:
            fail('sizes %r' % (h,))
        expected_len = CHUNK if index < 6 else 3000 - 6 * CHUNK
        if plen != expected_len:
            fail('chunk %d carries %d bytes' % (index, plen))
        size, chunk_size, ttid = total, csize, t
        if index == 2 and not asked:
            continue
        got[index] = d[44:]
        if len(got) == 7:
            break
    if ttid is None or len(got) != 7:
        fail('transfer from the node incomplete: %r' % sorted(got) + ' (' + step.account() + ')')
    if b''.join(got[k] for k in range(7)) != pattern(3000):
        fail('transfer from the node has wrong bytes')
    out.sendto(REPLY.pack(REPLY_MAGIC, 100, my_id, 1, ttid, *([0] * 16), 0), (node_addr, 8363))
    say('transfer-ok')

    # 5. Detach: the node drops this master.
    message(DETACH, 0, 0, 0, 0, b'')
    wait_announce(lambda f: f[2] == bytes(16), 'without master')
    say('detached')
    say('OK')


if __name__ == '__main__':
    main()

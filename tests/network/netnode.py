#!/usr/bin/env python3
"""Program and observer nodes written from the datagram layouts alone, with struct.

Run inside its own network namespace by tst_networkpanel. It announces a
program node (roles 0x2, data port 8363) and/or an observer (roles 0x100, data
port 8364) from its address, follows CMD_ATTACH and CMD_DETACH as a slave
would (announcing the change at once), answers chunked transfers with
completion or missing-range replies, and listens for wake-on-LAN packets on
port 9. Every message it receives is written as one line to the log file:

  msg <program|observer> <code> <sender uuid> <payload hex>
  update <observer uuid> <name length> <name> <data length> <sha1 of data>
  wol <mac hex>

(the update line is the CMD_UPDATE_PACKAGE payload read as the QDataStream
form: u32 big-endian byte length, 0xFFFFFFFF for null, UTF-16 big-endian
name; u32 length, 0xFFFFFFFF for null, bytes). It ends when its standard
input closes, or by its own deadline, which only a test that hangs reaches: the
test's wait for the program node it serves goes on while the node is at work
(up to patience.HANG_S), and the node may start well after this script on a
busy machine.
"""
import argparse
import hashlib
import ipaddress
import select
import socket
import struct
import sys
import time
import uuid

import patience

ANNOUNCE = struct.Struct('<I16s16s16s32sIHHI64s16s6s2s')
HEADER = struct.Struct('<IHH16sHHIIHHI')
REPLY = struct.Struct('<II16sII16II')
assert ANNOUNCE.size == 184 and HEADER.size == 44 and REPLY.size == 100

ANNOUNCE_MAGIC, MESSAGE_MAGIC, REPLY_MAGIC = 0x9A5F3B42, 0xD6FF344C, 0x72FA2C23
ATTACH, DETACH, UPDATE = 2, 3, 4104
DEADLINE = time.monotonic() + patience.HANG_S + 60


def text(s, size):
    b = s.encode()[:size - 1]
    return b + bytes(size - len(b))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--addr', required=True)
    p.add_argument('--log', required=True)
    p.add_argument('--program', nargs=4, metavar=('ID', 'NAME', 'MASTER', 'OSC'))
    p.add_argument('--observer', nargs=2, metavar=('ID', 'NAME'))
    a = p.parse_args()
    log = open(a.log, 'a', buffering=1)

    def say(line):
        log.write(line + '\n')

    addr = int(ipaddress.IPv4Address(a.addr))
    ann_tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ann_tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    ann_tx.bind((a.addr, 0))
    wol = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    wol.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    wol.bind(('', 9))

    nodes = []  # [role, id bytes, socket, announce fields]
    if a.program:
        pid, name, master, osc = a.program
        master_id = bytes(16) if master == 'none' else uuid.UUID(master).bytes_le
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((a.addr, 8363))
        nodes.append({'role': 'program', 'id': uuid.UUID(pid).bytes_le, 'sock': s, 'master': master_id,
                      'name': name, 'port': 8363, 'osc': int(osc), 'roles': 0x2,
                      'version': b'2.3.0.2790 Vuze (64 bits)'})
    if a.observer:
        oid, name = a.observer
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((a.addr, 8364))
        nodes.append({'role': 'observer', 'id': uuid.UUID(oid).bytes_le, 'sock': s, 'master': bytes(16),
                      'name': name, 'port': 8364, 'osc': 0, 'roles': 0x100, 'version': b'observer 1'})
    for n in nodes:
        n['inputs'] = {}  # transfer id -> (total, chunk size, {index: bytes})
        n['done'] = set()

    def announce(n):
        rec = ANNOUNCE.pack(ANNOUNCE_MAGIC, n['id'], n['master'], bytes(16), text(n['version'].decode(), 32), addr,
                            n['port'], n['osc'], n['roles'], text(n['name'], 64), bytes(16), bytes(6), bytes(2))
        ann_tx.sendto(rec, ('255.255.255.255', 8362))

    def reply(n, src, code, tid, ranges):
        flat = []
        for off, length in ranges[:8]:
            flat += [off, length]
        flat += [0] * (16 - len(flat))
        n['sock'].sendto(REPLY.pack(REPLY_MAGIC, 100, n['id'], code, tid, *flat, 0), (src, 8363))

    def deliver(n, sender, code, payload):
        sender_text = str(uuid.UUID(bytes_le=sender))
        say('msg %s %d %s %s' % (n['role'], code, sender_text, payload.hex()))
        if code == UPDATE:
            name_len = struct.unpack_from('>I', payload, 0)[0]
            pos = 4
            name = ''
            if name_len != 0xFFFFFFFF:
                name = payload[pos:pos + name_len].decode('utf-16-be')
                pos += name_len
            data_len = struct.unpack_from('>I', payload, pos)[0]
            pos += 4
            data = b'' if data_len == 0xFFFFFFFF else payload[pos:pos + data_len]
            if pos + len(data) != len(payload):
                say('update-bad %d %d' % (pos + len(data), len(payload)))
            say('update %s %d %s %d %s' % (str(uuid.UUID(bytes_le=n['id'])), name_len, name or '-', data_len,
                                           hashlib.sha1(data).hexdigest()))
        if n['role'] == 'program' and code == ATTACH:
            n['master'] = sender
            announce(n)
        elif n['role'] == 'program' and code == DETACH and sender == n['master']:
            n['master'] = bytes(16)
            announce(n)

    def receive(n):
        d, (src, _) = n['sock'].recvfrom(70000)
        if len(d) < 44 or struct.unpack_from('<I', d, 0)[0] != MESSAGE_MAGIC:
            return
        magic, hlen, _, sender, code, _, tid, total, csize, plen, index = HEADER.unpack(d[:44])
        payload = d[hlen:hlen + plen]
        if tid == 0:
            deliver(n, sender, code, payload[:total])
            return
        if tid in n['done']:
            reply(n, src, 1, tid, [])
            return
        t = n['inputs'].setdefault(tid, (total, csize, {}))
        repeated = index in t[2]
        t[2][index] = payload
        count = (total + csize - 1) // csize if csize else 0
        if len(t[2]) == count:
            del n['inputs'][tid]
            n['done'].add(tid)
            reply(n, src, 1, tid, [])
            deliver(n, sender, code, b''.join(t[2][k] for k in range(count)))
        elif repeated or index == count - 1:
            missing = [(k * csize, min(csize, total - k * csize)) for k in range(count) if k not in t[2]]
            reply(n, src, 2, tid, missing)

    last = 0.0
    socks = [n['sock'] for n in nodes] + [wol, sys.stdin]
    while time.monotonic() < DEADLINE:
        now = time.monotonic()
        if now - last > 0.5:
            for n in nodes:
                announce(n)
            last = now
        ready, _, _ = select.select(socks, [], [], 0.1)
        for s in ready:
            if s is sys.stdin:
                if not sys.stdin.readline():
                    return
            elif s is wol:
                d, _ = wol.recvfrom(2048)
                if len(d) == 102 and d[:6] == b'\xff' * 6 and d[6:] == d[6:12] * 16:
                    say('wol ' + d[6:12].hex())
                else:
                    say('wol-bad ' + d.hex())
            else:
                receive(next(n for n in nodes if n['sock'] is s))


if __name__ == '__main__':
    main()

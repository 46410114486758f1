#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (tests/fuzz/corpus/<target>/): a few
small valid inputs per reader, so fuzzing starts from the real formats.
Run from anywhere: python3 tests/fuzz/make_corpus.py"""
import json, os, struct

here = os.path.dirname(os.path.abspath(__file__))

def head(major, n):
    if n < 24: return bytes([major << 5 | n])
    if n < 256: return bytes([major << 5 | 24, n])
    if n < 65536: return bytes([major << 5 | 25]) + struct.pack('>H', n)
    return bytes([major << 5 | 26]) + struct.pack('>I', n)

def cbor(v):
    if v is None: return b'\xf6'
    if v is True: return b'\xf5'
    if v is False: return b'\xf4'
    if isinstance(v, int): return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float): return b'\xfb' + struct.pack('>d', v)
    if isinstance(v, str): b = v.encode(); return head(3, len(b)) + b
    if isinstance(v, bytes): return head(2, len(v)) + v
    if isinstance(v, list): return head(4, len(v)) + b''.join(cbor(x) for x in v)
    if isinstance(v, dict): return head(5, len(v)) + b''.join(cbor(k) + cbor(x) for k, x in v.items())
    raise TypeError(v)

def packet(fields, rows):
    out = head(5, 4) + cbor('format') + cbor('opd-packet/1') + cbor('fields')
    out += cbor([{'name': n, 'type': t, 'size': s, 'attrs': 0} for n, t, s in fields])
    out += cbor('rows') + b'\x9f' + b''.join(cbor(r) for r in rows) + b'\xff'
    return out + cbor('count') + cbor(len(rows))

orders = packet([('NRPEDIDO', 'string', 10), ('NMRAZSOCCLIE', 'string', 50), ('DTPEDIDO', 'datetime', 8),
                 ('QTITEMPED', 'float', 8), ('IDMARCADO', 'fixed', 1)],
                [['0000000001', 'Comércio São João', 45422.0, 3, None], ['0000000002', '', 45423.5, -1.25, 'S']])
empty = packet([('CDFILIAL', 'string', 4)], [])

def answer(payload_bytes):
    return (head(5, 3) + cbor('jsonrpc') + cbor('2.0') + cbor('id') + cbor(7) + cbor('result')
            + head(5, 2) + cbor('ok') + cbor(True) + cbor('payload') + payload_bytes)

def request(method, params):
    return {'jsonrpc': '2.0', 'id': 1, 'method': 'OPD31000.rdmDescEmiPed.' + method,
            'params': [{'kind': k, 'value': v} for k, v in params]}

T = lambda v: ('text&', v)
pedido = [T('T'), T(''), T(''), T(''), T("'0000000001','0000000003'"), T('T'), T(''), T(''),
          ('number&', 45400), ('number&', 45422), T('T'), ('number&', 0), ('number&', 0), T('T'),
          ('text', '0001'), T(''), T(''), T('T'), T('12'), T('')]
requests = [request('GetPedido', pedido), request('GetNrPedido', [('text', '0001')]),
            request('getFilial', [('text', '01'), ('text', 'T')]),
            request('SetDescEmi', [('text', 'Parafuso ç'), ('text', '0001'), ('text', '0000000001'), ('text', '0001')]),
            request('SetDtEntregaPed', [('date', 47848.5), ('text', '0001'), ('text', '0000000001')])]

corpus = {
    'fuzz_datapacket': {'orders': orders, 'empty': empty},
    'fuzz_answer': {'packets': answer(head(4, 2) + orders + empty), 'null': answer(b'\xf6'),
                    'refused': head(5, 3) + cbor('jsonrpc') + cbor('2.0') + cbor('id') + cbor(7) + cbor('result')
                               + cbor({'ok': False, 'message': 'Pedido não encontrado.'}),
                    'error': cbor({'jsonrpc': '2.0', 'id': None, 'error': {'code': -32700, 'message': 'x'}})},
    'fuzz_http_answer': {
        'length': b'\x00HTTP/1.1 200 OK\r\nContent-Type: application/cbor\r\nContent-Length: 5\r\n\r\nabcde',
        'chunked': b'\x00HTTP/1.1 200 OK\r\nContent-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n\r\n'
                   b'3;x=1\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nT: 1\r\n\r\n',
        'interim': b'\x03HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n'
                   b'Content-Length: 2\r\n\r\n{}',
        'close': b'\x00HTTP/1.0 200 OK\r\n\r\nuntil the end'},
    'fuzz_request_cbor': {r['params'] and r['method'].split('.')[-1]: cbor(r) for r in requests},
    'fuzz_request_json': {r['method'].split('.')[-1]: json.dumps(r, ensure_ascii=False).encode() for r in requests},
    'fuzz_listtext': {'two': b"'A','B''C'", 'empty': b'', 'blanks': b"  'x, y' ", 'one': b"'0000000001'"},
    'fuzz_dburl': {'sqlite': b'sqlite:/tmp/x.db', 'sqlite3': b'sqlite:///var/opd/demo.db',
                   'pg': b'postgresql://postgres:s%40@127.0.0.1:54329/opd', 'pg2': b'postgres://u@h/db'},
    'fuzz_ini': {'full': '[server]\nhost=127.0.0.1\nport=8431\n; comentário\n[database]\nurl=sqlite:/tmp/x.db\n'
                         '[login]\nbranch=0001\nbranchName="Matriz, São Paulo"\n# fim\n'.encode(),
                 'crlf': b'[login]\r\nuser=maria\r\n'},
    'fuzz_dateedit': {'leap': b'29/02/2024', 'epoch': b'31/12/1899', 'blank': b'  /  /    ',
                      'double': struct.pack('<d', 45422.75)},
}
for target, files in corpus.items():
    d = os.path.join(here, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)

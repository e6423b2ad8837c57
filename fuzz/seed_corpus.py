#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the host protocol examples, the
catalog bodies of the tests and the TWS response vectors in tests/data/tws/responses/ and
tests/data/tws/protobuf/.
Run again after changing a seed; libFuzzer only reads the files."""
import json
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


HOST_LINES = [
    '{"type": "status", "status": "connected", "message": "Connected to IB Gateway. Waiting for account value\\u2026"}',
    '{"type": "tick", "contract": "MNQ", "price": 19874.75}',
    '{"type": "fill", "ts": "2026-04-02T14:15:01.250000+00:00", "contract": "MNQ", "side": "BUY", "qty": 2, "fill_price": 19875.0, "order_id": 17}',
    '{"type": "account", "net_liq": 1100000.0, "realized_pnl": 0.0, "unrealized_pnl": -12.5, "realized_pnl_month": null}',
    '{"type": "positions", "positions": [{"contract": "MES", "qty": 0}, {"contract": "MNQ", "qty": 2}]}',
    '{"type": "validation", "can_trade": false, "account_nlv": 100000.0, "available_risk_budget": 1000.0, "risk_pct": 0.01, "enabled_contracts": ["MNQ"], "summary": "Trading blocked.", "issues": [{"contract": "MNQ", "initial_margin": 5400.0, "available_risk_budget": 1000.0, "required_account_size": 540000.0, "required_risk_pct": 0.054}]}',
    '{"ts": "2026-04-02T10:15:00-04:00", "contract": "MNQ", "position": 1, "proba_up": 0.58, "proba_down": 0.42, "threshold": 0.55, "price": 19874.75, "atr20": 410.5, "strategy": "p120"}',
    '{"type": "shutdown"}',
    '[NaN, Infinity, -Infinity, 1e-05, 1.5e-07, 1e+16, -0.0, 5400.0, 9223372036854775807]',
    '{"a": 1, "a": 2, "b": [true, false, null, {}, []]}',
    '"\\ud83d\\ude00 \\u00e9 \\" \\\\ \\/ \\b\\f\\n\\r\\t \\ud800"',
    '  {"contract": "MNQ", "position": -1}  ',
    '[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]',
]

CATALOG_BODIES = [
    '{"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p130": {"close_et": "15:30:00", "name": "x"}}}',
    '{}',
    '{"strategy_catalog": {}}',
    '[]',
    '{"strategy_catalog": {"p96": {"close_et": "15:45:00"}, "p98": 5}}',
    '{"strategy_catalog": {"p96": {"close_et": null}}}',
    '{"strategy_catalog": {"a": "close_et", "b": ["close_et"], "c": ["x"], "d": "x", "e": true}}',
    '{"strategy_catalog": null}',
    '{"strategy_catalog": {"it\'s \\"q\\" \\\\ \\n \\u2028": {"close_et": [1, 2]}}}',
]


def main():
    for i, line in enumerate(HOST_LINES):
        write("json_fuzz", f"line{i:02d}", line)

    write("line_reader_fuzz", "signals", b"\x07" + "\n".join(HOST_LINES[6:9]).encode() + b"\n")
    write("line_reader_fuzz", "crlf_blank", b"\x01{\"a\": 1}\r\n\n   \n\t{\"b\": 2}  \r\n")
    write("line_reader_fuzz", "bad_utf8", b"\x02\xff\xfe{\"c\": \"\xc3\"}\n\xe2\x80\xa8x\xc2\x85\n")
    write("line_reader_fuzz", "no_final_newline", b"\x03{\"a\": 1}\n{\"b\"")

    for i, body in enumerate(CATALOG_BODIES):
        write("catalog_body_fuzz", f"body{i:02d}", body)
    merge = CATALOG_BODIES[0]
    write("catalog_body_fuzz", "utf16le_bom", b"\xff\xfe" + merge.encode("utf-16-le"))
    write("catalog_body_fuzz", "utf16be", merge.encode("utf-16-be"))
    write("catalog_body_fuzz", "utf32le_bom", b"\xff\xfe\x00\x00" + merge.encode("utf-32-le"))
    write("catalog_body_fuzz", "utf32be", merge.encode("utf-32-be"))
    write("catalog_body_fuzz", "utf8_bom", b"\xef\xbb\xbf" + merge.encode())

    settings = [
        b"\x01\x00\x01\x00\x01\x00\x01\x00\x01",
        b"127.0.0.1\x00 4002 \x00 7\x00 2e-2\x00 MNQ , MES ",
        b"\x00\x00\x00\x00",
        b"h\x0074.97\x001\x000.01\x00MNQ",
        b"::1\x00+4002\x00-3\x00-Infinity\x00MNQ,,ES,mnq,MNQ",
        b"\x01\x004002\x001\x00nan\x00\xe2\x80\x83MNQ\xc2\xa0,\xff",
    ]
    for i, data in enumerate(settings):
        write("settings_fuzz", f"env{i:02d}", data)

    responses = ROOT / "tests" / "data" / "tws" / "responses"
    if responses.is_dir():
        for path in sorted(responses.glob("*.json")):
            version = int(path.stem.lstrip("v"))
            stream = b""
            for vector in json.loads(path.read_text()):
                if vector.get("name", "").startswith("handshake"):
                    continue
                for frame in vector.get("frames", []):
                    payload = b"".join(f.encode("utf-8") + b"\x00" for f in frame)
                    one = len(payload).to_bytes(4, "big") + payload
                    stream += one
                    write("tws_stream_fuzz", f"{path.stem}_{vector['name']}",
                          bytes([version - 176, 7]) + one)
            write("tws_stream_fuzz", f"{path.stem}_all", bytes([version - 176, 200]) + stream)

    # The protobuf protocol at 213 (version byte 18): every recorded frame alone, and all in one.
    protobuf = ROOT / "tests" / "data" / "tws" / "protobuf" / "responses.json"
    if protobuf.is_file():
        vectors = json.loads(protobuf.read_text())
        stream = b""
        for group in ("cases", "textCasesBelow213"):
            for case in vectors[group]:
                frames = b"".join(bytes.fromhex(f["frameHex"]) for f in case["frames"])
                stream += frames
                write("tws_stream_fuzz", f"v213_{case['name']}", bytes([18, 7]) + frames)
        write("tws_stream_fuzz", "v213_all", bytes([18, 200]) + stream)


if __name__ == "__main__":
    main()

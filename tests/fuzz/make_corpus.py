#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/.

Small synthetic exports from make_export.py (a few sizes and seeds, the
parent-only layout, sharded archives) and hand-written odd shapes: broken
records, hostile message texts, damaged archives. Run it again after changing
it and commit what it writes; every file stays well below 50 KB.

    python3 tests/fuzz/make_corpus.py
"""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MAKE_EXPORT = os.path.join(HERE, "..", "..", "tools", "make_export.py")
LIMIT = 50 * 1024


def target_dir(name):
    path = os.path.join(CORPUS, name)
    os.makedirs(path, exist_ok=True)
    return path


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    assert len(data) < LIMIT, (target, name, len(data))
    with open(os.path.join(target_dir(target), name), "wb") as out:
        out.write(data)


def generated(name, *args):
    """make_export.py output as bytes (the file it writes is thrown away)."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, name)
        subprocess.run([sys.executable, MAKE_EXPORT, path, *args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "rb") as f:
            return f.read()


def node(message=None, parent=None, children=None):
    result = {"message": message, "parent": parent}
    if children is not None:
        result["children"] = children
    return result


def msg(text, role="user", create_time=1700000000.5):
    return {"author": {"role": role}, "create_time": create_time,
            "content": {"content_type": "text", "parts": [text]}}


def conversation(texts, title="t", create_time=1700000000):
    """A chain root -> m0 -> m1 ... with alternating roles."""
    mapping = {"root": node(None, None, ["m0"] if texts else [])}
    for i, text in enumerate(texts):
        role = "user" if i % 2 == 0 else "assistant"
        children = [f"m{i + 1}"] if i + 1 < len(texts) else []
        mapping[f"m{i}"] = node(msg(text, role), "root" if i == 0 else f"m{i - 1}", children)
    return {"title": title, "create_time": create_time, "mapping": mapping}


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


HOSTILE_TEXTS = {
    "script": "<script>alert(1)</script> and <SCRIPT src=//x></SCRIPT>",
    "img_onerror": "<img src=x onerror=alert(1)> <svg onload=alert(1)>",
    "js_link": "[click](javascript:alert(1)) [v](vbscript:msgbox) [d](data:text/html,<script>alert(1)</script>)",
    "js_image": "![x](javascript:alert(1)) ![y](data:text/html;base64,PHNjcmlwdD4=)",
    "js_autolink": "<javascript:alert(1)> <https://example.com/\"onmouseover=\"alert(1)> www.x.com/\"onclick=\"a",
    "js_reference": "[a][r]\n\n[r]: javascript:alert(1) \"t\" onclick=x",
    "entities": "&lt;script&gt; &#60;script&#62; &amp;&amp; &#x6A;avascript: &quot; &#0; &#xD800;",
    "quotes": "\"quoted\" 'single' `back` <a title=\"x\" onclick=\"y\">",
    "latex": "\\[ a \\[ b \\] c \\] \\(x\\) \\( \\\\( \\) $$ $ \\\\ \\[<script>\\]",
    "html_block": "<div onclick=\"a\">\n\n<iframe src=javascript:a></iframe>\n\n<!-- x -->",
    "code": "```<script>\n<img onerror=a>\n```\n`<b onclick=x>`",
    "mixed_case": "[x](JaVaScRiPt:alert(1)) [y](  javascript:alert(1)) [z](java&#x73;cript:alert(1))",
}


def json_seeds():
    t = "export_reader_json"
    write(t, "gen_c1_s1.json", generated("a.json", "--conversations", "1", "--messages", "2", "--seed", "1"))
    write(t, "gen_c2_s2.json", generated("a.json", "--conversations", "2", "--messages", "2", "--seed", "2"))
    write(t, "gen_c3_s3.json", generated("a.json", "--conversations", "3", "--messages", "1", "--seed", "3"))
    write(t, "gen_c2_parent_only.json",
          generated("a.json", "--conversations", "2", "--messages", "2", "--seed", "4", "--parent-only"))
    write(t, "empty_array.json", "[ ]\n")
    write(t, "single_object.json", dumps(conversation(["hi"])))
    write(t, "bom.json", b"\xef\xbb\xbf" + dumps([conversation(["hi"])]).encode())
    write(t, "top_number.json", "42\n")
    write(t, "top_null.json", "null\n")
    write(t, "mapping_null.json", '[{"mapping":null}]')
    write(t, "element_number.json", dumps([conversation(["a"])])[:-1] + ",7]")
    write(t, "node_text_first.json", '[{"mapping":{"a":"x","b":{"message":"hi"}}}]')
    write(t, "mixed_sort_keys.json",
          dumps([conversation(["a"], create_time=1), conversation(["b"], create_time="2024-01-01")]))
    write(t, "null_sort_keys.json",
          dumps([conversation(["a"], create_time=None), conversation(["b"], create_time=None)]))
    write(t, "duplicate_keys.json", '[{"mapping":{"a":{"message":"x"},"a":{"message":"y"}},"title":1,"title":"t"}]')
    write(t, "invalid_utf8.json", b'[{"title":"\xff\xfe","mapping":{}}]')
    write(t, "surrogates.json", '[{"title":"\\ud800","mapping":{"a":{"message":"\\udc00\\ud83d\\ude42\\ud800x"}}}]')
    write(t, "deep_nesting.json", '[{"mapping":{"a":{"message":' + "[" * 200 + '"deep"' + "]" * 200 + "}}}]")
    write(t, "self_child.json",
          '[{"mapping":{"r":{"children":["a"]},"a":{"message":"x","parent":"r","children":["a","r"]}}}]')
    write(t, "truncated.json", dumps([conversation(["hi", "there"])])[:-7])
    write(t, "trailing_garbage.json", dumps([conversation(["hi"])]) + " x")
    for name, text in list(HOSTILE_TEXTS.items())[:4]:
        write(t, f"hostile_{name}.json", dumps([conversation([text, text], title=text)]))


def record_seeds():
    """JSON texts that the record store and Boost.JSON values must read alike:
    every kind of value, numbers at the edges of their types, keys named
    twice, objects large enough for a hash, keys long enough to stay in their
    store, texts that repeat, escapes and broken text."""
    t = "record_store"
    write(t, "gen_c2_s13.json", generated("a.json", "--conversations", "2", "--messages", "3", "--seed", "13"))
    write(t, "gen_c1_every_shape.json",
          generated("a.json", "--conversations", "1", "--messages", "4", "--seed", "14",
                    "--thinking", "--tools", "--canvas", "--citations"))
    write(t, "every_kind.json", '[{"n":null,"t":true,"f":false,"i":-7,"s":"","s4":"abcd","s5":"abcde",'
                                '"d":1.5,"a":[[]],"o":{"o":{}}}]')
    write(t, "number_edges.json", "[[2147483647,-2147483648,2147483648,-2147483649,9223372036854775807,"
                                  "-9223372036854775808,9223372036854775808,18446744073709551615,"
                                  "18446744073709551616,-0,-0.0,0.5,1e300,5e-324,1E+2]]")
    write(t, "duplicate_keys.json", '[{"a":1,"b":2,"a":{"x":[1]},"b":null}]')
    long_key = "k" * 40
    write(t, "long_keys.json", '[{"%s":1,"id":"%s","%s":"%s"}]' % (long_key, long_key, long_key + "x", long_key))
    write(t, "large_object.json",
          "[{" + ",".join('"m%d":%d' % (i, i) for i in range(40)) + ',"m3":"again"}]')
    write(t, "repeated_texts.json",
          "[" + ",".join('{"role":"assistant","status":"finished_successfully"}' for _ in range(20)) + "]")
    write(t, "escapes.json", r'[{"t":"\\ud800 \ud800 \udc00\ud83d\ude42 \u00e9\n\t\"\/"}]')
    write(t, "scalar_top.json", '"just a text"')
    write(t, "element_number.json", "[{},7]")
    write(t, "invalid_utf8.json", b'[{"t":"\xff"}]')
    write(t, "bom.json", b"\xef\xbb\xbf[{}]")
    write(t, "truncated.json", '[{"a":[1,2')
    write(t, "two_values.json", "{} {}")


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


def zip_with_lying_size(data, claimed):
    """A stored member whose headers claim `claimed` bytes of `data`."""
    archive = bytearray(zip_bytes([("conversations.json", data)], zipfile.ZIP_STORED))
    # Local header: uncompressed and compressed sizes at offsets 18 and 22.
    struct.pack_into("<II", archive, 18, claimed, claimed)
    central = archive.rfind(b"PK\x01\x02")
    struct.pack_into("<II", archive, central + 20, claimed, claimed)
    return bytes(archive)


def zip_seeds():
    t = "export_reader_zip"
    good = dumps([conversation(["hi", "there"])]).encode()
    write(t, "gen_c2_s4.zip", generated("a.zip", "--conversations", "2", "--messages", "2", "--seed", "4"))
    write(t, "gen_c1_s5_parent_only.zip",
          generated("a.zip", "--conversations", "1", "--messages", "2", "--seed", "5", "--parent-only"))
    write(t, "gen_c3_shards2.zip",
          generated("a.zip", "--conversations", "3", "--messages", "1", "--seed", "6", "--shards", "2"))
    write(t, "stored.zip", zip_bytes([("conversations.json", good)], zipfile.ZIP_STORED))
    write(t, "deflated.zip", zip_bytes([("conversations.json", good)]))
    write(t, "member_in_folder.zip", zip_bytes([("export/conversations.json", good)]))
    write(t, "member_other_case.zip", zip_bytes([("Conversations.json", good)]))
    write(t, "empty_archive.zip", zip_bytes([]))
    write(t, "bom_member.zip", zip_bytes([("conversations.json", b"\xef\xbb\xbf" + good)]))
    write(t, "bad_json_member.zip", zip_bytes([("conversations.json", b"[{]")]))
    write(t, "claims_huge_size.zip", zip_with_lying_size(good, 0xFFFFFF00))
    write(t, "claims_small_size.zip", zip_with_lying_size(good, 3))
    crc = bytearray(zip_bytes([("conversations.json", good)], zipfile.ZIP_STORED))
    data_at = 30 + len("conversations.json")
    crc[data_at + 2] ^= 0x20  # a changed byte of the data: the CRC-32 no longer matches
    write(t, "bad_crc.zip", bytes(crc))
    write(t, "truncated.zip", zip_bytes([("conversations.json", good)])[:-30])
    write(t, "not_a_zip.zip", good)
    write(t, "bzip2.zip", zip_bytes([("conversations.json", good)], zipfile.ZIP_BZIP2))
    write(t, "spaces_4mb.zip", zip_bytes([("conversations.json", b"[" + b" " * (4 << 20) + b"]")]))


def fixed_zip_bytes(members):
    """Like zip_bytes, each member (name, data, method) with a fixed date, so
    that the seed is the same on every run."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 5, 4, 12, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
    return buffer.getvalue()


def account_seeds():
    """Account archives as the Privacy Portal delivers them: a report, folders,
    and in "User Online Activity/" the parts and a files archive."""
    t = "export_reader_zip"
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    part1 = fixed_zip_bytes([("conversations.json", dumps([conversation(["first part", "hi"])]), deflated)])
    part2 = fixed_zip_bytes([
        ("export_manifest.json", dumps({"logical_files": {"conversations.json": {
            "files": ["conversations-000.json", "conversations-001.json"]}}}), deflated),
        ("conversations-000.json", dumps([conversation(["second part"], create_time=1700000100)]), deflated),
        ("conversations-001.json", dumps([conversation(["shard two"], create_time=1700000200)]), deflated),
    ])
    files = fixed_zip_bytes([
        ("file-0HDUx3NbWa.dat", b"\x89PNG\r\n\x1a\n" + b"\0" * 32, deflated),
        ("conversation_asset_file_names.json",
         dumps({"file-0HDUx3NbWa.dat": "dalle-generations/bdd5c0de.webp", "file-x.dat": 7}), deflated),
    ])
    common = [("report.html", "<html><body>Your data</body></html>", deflated),
              ("Financial/invoices.csv", "date,amount\n", deflated),
              ("User Profile/profile.json", dumps({"email": "a@example.com"}), deflated)]
    activity = "User Online Activity/"
    write(t, "account_two_parts.zip", fixed_zip_bytes(common + [
        (activity + "Conversations_7f3e21-chatgpt-0002.zip", part2, stored),
        (activity + "Files_7f3e21-files-0001.zip", files, stored),
        (activity + "Conversations_7f3e21-chatgpt-0001.zip", part1, stored),
    ]))
    write(t, "account_deflated_part.zip", fixed_zip_bytes(common + [
        (activity + "Conversations_7f3e21-chatgpt-0001.zip", part1, deflated),
        (activity + "Files_7f3e21-files-0001.zip", files, deflated),
    ]))
    write(t, "account_files_only.zip", fixed_zip_bytes(common + [
        (activity + "Files_7f3e21-files-0001.zip", files, stored),
    ]))


def model_seeds():
    # The first line is the search query, the rest one JSON value.
    t = "conversation_model"
    gen = json.loads(generated("a.json", "--conversations", "2", "--messages", "2", "--seed", "8"))
    write(t, "gen_record.txt", "the\n" + dumps(gen[0]))
    gen = json.loads(generated("a.json", "--conversations", "1", "--messages", "2", "--seed", "9", "--parent-only"))
    write(t, "gen_parent_only.txt", "a\n" + dumps(gen[0]))
    gen = json.loads(generated("a.json", "--conversations", "1", "--messages", "4", "--seed", "4",
                               "--citations", "--image-files"))
    write(t, "gen_citations_images.txt", "source\n" + dumps(gen[0]))
    write(t, "no_mapping.txt", "x\n" + '{"title":"  ","create_time":0,"inserted_at":"2024-02-30"}')
    write(t, "cycle.txt", "x\n" + '{"mapping":{"r":{"children":["a"]},"a":{"message":"x","children":["b"]},'
                                  '"b":{"message":{"text":"y"},"children":["a","zz",1,"b"]}}}')
    write(t, "odd_kinds.txt", "\n" + '{"title":5,"mapping":{"r":{"parent":"","children":"a"},'
                               '"s":{"parent":null,"children":["a"]},"a":{"message":{"author":"user",'
                               '"content":{"parts":[1,null,{},"  ",["z"]]},"create_time":"2024-03-05T14:07:09Z"}}}}')
    write(t, "timestamps.txt", "0\n" + '{"create_time":1e300,"mapping":{"r":{"children":["a"]},'
                               '"a":{"message":{"author":{"role":"user"},"create_time":-1e20,'
                               '"timestamp":"x","content":"hi"}}}}')
    for name, text in HOSTILE_TEXTS.items():
        write(t, f"hostile_{name}.txt", "a\n" + dumps(conversation([text, text.upper()], title=text)))
    emoji = "\U0001F642" * 60
    write(t, "long_untitled.txt", "\U0001F642\n" + dumps(conversation([emoji], title=None)))
    gen = json.loads(generated("a.json", "--conversations", "1", "--messages", "5", "--seed", "12",
                               "--thinking", "--tools", "--canvas", "--voice", "--attachments"))
    write(t, "gen_new_shapes.txt", "the\n" + dumps(gen[0]))
    write(t, "folds_and_branches.txt", "tide\n" + dumps(folds_and_branches()))


def folds_and_branches():
    """A conversation that folds, replays a canvas and branches: a prompt
    answered twice, once after reasoning and a search, once by a canvas edit
    that fails and one that applies to the version it names."""
    def message(role, content, **extra):
        m = {"author": {"role": role, "name": extra.pop("name", None)}, "content": content}
        m.update(extra)
        return m
    text = lambda t: {"content_type": "text", "parts": [t]}
    nodes = [
        ("q", "root", message("user", text("When is high tide?"),
                              metadata={"attachments": [{"id": "file-Tide1", "name": "tides.pdf",
                                                         "size": 12, "mime_type": "application/pdf"}]})),
        ("th", "q", message("assistant", {"content_type": "thoughts", "thoughts": [
            {"summary": "Reading", "content": "The table says 12:40."}, {"summary": "", "content": ""}]})),
        ("call", "th", message("assistant", {"content_type": "code", "text": "search(\"tide\")"},
                               recipient="web")),
        ("reply", "call", message("tool", text("tide table"), name="web")),
        ("recap", "reply", message("assistant", {"content_type": "reasoning_recap",
                                                 "content": "Thought for 3s"})),
        ("a1", "recap", message("assistant", text("At 12:40."))),
        ("create", "q", message("assistant", text(json.dumps({"name": "Tides", "type": "code/python",
                                                              "content": "high = '12:40'"})),
                                recipient="canmore.create_textdoc")),
        ("created", "create", message("tool", text("ok"), name="canmore.create_textdoc",
                                      metadata={"canvas": {"textdoc_id": "t1", "version": 1}})),
        ("edit", "created", message("assistant", text(json.dumps({"updates": [
            {"pattern": "(x+x+)+y", "multiple": True, "replacement": "\\1"},
            {"pattern": "12", "multiple": True, "replacement": "13"}]})),
            recipient="canmore.update_textdoc")),
        ("edited", "edit", message("tool", text("ok"), name="canmore.update_textdoc",
                                   metadata={"canvas": {"textdoc_id": "t1", "version": 2,
                                                        "from_version": 1}})),
        ("error", "edited", message("system", {"content_type": "system_error", "text": "Stopped."})),
    ]
    mapping = {"root": {"parent": None, "children": [], "message": None}}
    for nid, parent, msg in nodes:
        mapping[nid] = {"parent": parent, "children": [], "message": msg}
        mapping[parent]["children"].append(nid)
    return {"title": "Tides", "current_node": "a1", "mapping": mapping}


def canvas_seeds():
    # Pattern, replacement, "multiple" or not, then the document.
    t = "canvas_edit"
    write(t, "whole_document.txt", ".*\n# New\n\n# Old\n\nLine one.\nLine two.\n")
    write(t, "every_word.txt", "cat\ndog\nmultiple\na cat, a cat and a catalogue")
    write(t, "append.txt", "$\n and more\n\ncanvas 1")
    write(t, "empty_matches.txt", "\n|\nmultiple\n\u00e9\u2013\U0001F642")
    write(t, "word_boundary.txt", "\\bTide\\b\nTIDE\nmultiple\nTide tides Tide.")
    write(t, "backtracking_bait.txt", "(x+x+)+y\nz\nmultiple\n" + "x" * 3000)
    write(t, "reads_to_the_end.txt", "a.*b|a\nc\nmultiple\n" + "a" * 4000)
    write(t, "look_ahead.txt", "a(?=b)\nc\n\nab")
    write(t, "growth.txt", "\n" + "y" * 2000 + "\nmultiple\n" + "x" * 1000)
    write(t, "literal_replacement.txt", "(\\d+)\n\\1 $1\nmultiple\nx = 42")


def markdown_seeds():
    # The first line is the search query, the rest the message text.
    t = "markdown"
    for name, text in HOSTILE_TEXTS.items():
        write(t, f"hostile_{name}.txt", "a\n" + text)
    write(t, "commonmark_mix.txt", "em\n# H\n\n> q *em* **strong** _u_\n\n- a\n- b\n\n1. x\n\n    code\n\n---\n"
                                   "[l](http://x.y \"t\") ![i](/p.png) `c` <http://a.b> https://x.y/z\n| a | b |\n")
    write(t, "highlight_refs.txt", "amp\n&amp; &lt; &gt; &quot; A&B <b>")
    write(t, "nested_lists.txt", "x\n" + "".join("  " * i + "- x\n" for i in range(60)))
    write(t, "nested_quotes.txt", "q\n" + ">" * 300 + " q")
    write(t, "emphasis_runs.txt", "*\n" + "*a **b " * 200)
    write(t, "brackets.txt", "[\n" + "[" * 500 + "a" + "]" * 500 + "(" * 200)
    write(t, "backslashes.txt", "\\\n" + "\\" * 300 + "\\[" * 100 + "\\(" * 100 + "\\)")
    write(t, "surrogate_like.txt", "\u00df\n\u00dfSS \u0130i \u03a3\u03c3\u03c2 \U0001F642 \ufffd")


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    json_seeds()
    record_seeds()
    zip_seeds()
    account_seeds()
    model_seeds()
    markdown_seeds()
    canvas_seeds()


if __name__ == "__main__":
    main()

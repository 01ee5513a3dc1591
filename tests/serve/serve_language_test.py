#!/usr/bin/python3
"""The download page's language: the page's own choice, else the first of the
browser's preferred languages that the setup table has, by weight."""
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(ROOT, "tools", "downloadserver"))
import serve  # noqa: E402


class LanguageChoiceTest(unittest.TestCase):
    table = serve.SetupTable(os.path.join(ROOT, "resources", "setup", "setup.xml"))

    def test_cases(self):
        cases = [
            # (?lang=, Accept-Language, code)
            ("", "de-DE,de;q=0.9,en;q=0.8", "de"),
            ("", "zh-TW,zh;q=0.9", "zht"),
            ("", "zh-Hant-HK", "zht"),
            ("", "zh-CN", "zhs"),
            ("", "zh", "zhs"),
            ("", "nn-NO,en;q=0.5", "nb"),
            ("", "fr-FR,fr;q=0.9,ko;q=0.4,pl;q=0.5", "pl"),
            ("", "de;q=0,es", "es"),
            ("", "fr", "en"),
            ("", "", "en"),
            ("", ";;;,=q,de;q=x", "en"),
            ("ko", "de", "ko"),
            ("xx", "de", "de"),
        ]
        for query, header, code in cases:
            with self.subTest(query=query, header=header):
                self.assertEqual(self.table.choose(query, header), code)

    def test_every_language_has_an_agreement_and_page_texts(self):
        self.assertEqual(len(self.table.languages), 12)
        for code, (agreement_id, _, _) in self.table.languages.items():
            self.assertIn(agreement_id, self.table.agreement_ids)
            self.assertIn(code, serve.PAGE_TEXTS)
            self.assertIn(code, serve.LANGUAGE_NAMES)


if __name__ == "__main__":
    unittest.main()

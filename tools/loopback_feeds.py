#!/usr/bin/env python3
"""A few channels served on 127.0.0.1 for screenshots and trials of the program.

    tools/loopback_feeds.py PORT_FILE

Chooses a free port, writes it to PORT_FILE and serves until killed:
  /news.xml   six items, no media
  /video.xml  four items, each with a video of 40 MB sent slowly (so that a transfer runs a while)
  /audio.xml  three items, each with a small audio file
  /media/...  the enclosures
"""
import http.server
import sys
import threading
import time

SLOW_SIZE = 40 * 1024 * 1024
CHUNK = 64 * 1024


def rss(title, link, items):
    out = ['<?xml version="1.0" encoding="utf-8"?>', '<rss version="2.0"><channel>',
           f'<title>{title}</title><link>{link}</link><description>{title} on the loopback server</description>']
    for n, (name, enclosure, length, kind) in enumerate(items):
        day = 10 + n
        out.append(f'<item><title>{name}</title><guid>{link}{n}</guid><link>{link}item{n}</link>'
                   f'<pubDate>Mon, {day:02d} Jun 2024 10:00:00 GMT</pubDate><description>{name}.</description>')
        if enclosure:
            out.append(f'<enclosure url="{enclosure}" length="{length}" type="{kind}"/>')
        out.append('</item>')
    out.append('</channel></rss>')
    return '\n'.join(out).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def base(self):
        return f'http://127.0.0.1:{self.server.server_port}'

    def send_body(self, body, kind):
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        base = self.base()
        path = self.path.split('?')[0]
        if path == '/news.xml':
            items = [(f'Morning bulletin {n}', None, 0, None) for n in range(1, 7)]
            return self.send_body(rss('Loopback News', base + '/news/', items), 'text/xml')
        if path == '/video.xml':
            items = [(f'Episode {n}', f'{base}/media/episode{n}.mp4', SLOW_SIZE, 'video/mp4') for n in range(1, 5)]
            return self.send_body(rss('Video Shows', base + '/video/', items), 'text/xml')
        if path == '/audio.xml':
            items = [(f'Talk {n}', f'{base}/media/talk{n}.mp3', 20000, 'audio/mpeg') for n in range(1, 4)]
            return self.send_body(rss('Audio Talks', base + '/audio/', items), 'text/xml')
        if path.startswith('/media/talk'):
            return self.send_body(b'\0' * 20000, 'audio/mpeg')
        if path.startswith('/media/episode'):
            self.send_response(200)
            self.send_header('Content-Type', 'video/mp4')
            self.send_header('Content-Length', str(SLOW_SIZE))
            self.end_headers()
            if self.command == 'HEAD':
                return
            sent = 0
            try:
                while sent < SLOW_SIZE:
                    self.wfile.write(b'\0' * CHUNK)
                    sent += CHUNK
                    time.sleep(0.25)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        self.send_response(404)
        self.send_header('Content-Length', '0')
        self.end_headers()


def main():
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    with open(sys.argv[1], 'w') as f:
        f.write(str(server.server_port))
    server.serve_forever()


if __name__ == '__main__':
    main()

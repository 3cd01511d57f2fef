#!/usr/bin/env python3
"""Fills the Russian catalogue from the table below; run after `cmake --build build --target lupdate`.

Keeps every translation already present; reports source texts that have none.
"""
import re
import sys
from pathlib import Path
from xml.sax.saxutils import escape, unescape

RU = {
    "Failed to start TCP server: %1": "Не удалось запустить TCP-сервер: %1",
    "TCP server is running on port %1": "TCP-сервер запущен на порту %1",
    "Client %1 with descriptor %2 has connected to the server": "Клиент %1 с дескриптором %2 подключился к серверу",
    "Client %1 with descriptor %2 has disconnected from the server": "Клиент %1 с дескриптором %2 отключился от сервера",
    "Host not found. Check the host name and port settings": "Узел не найден. Проверьте имя узла и настройки порта",
    "Connection failed. Make sure the server is running and the server settings are correct":
        "Ошибка соединения. Убедитесь, что сервер запущен и настройки сервера верны",
    "Unknown Error: %1": "Неизвестная ошибка: %1",
    "Connection failed": "Ошибка соединения",
    "Failed to open socket": "Не удалось открыть сокет",
    "Successfully sent %1 bytes to socket": "В сокет успешно отправлено байт: %1",
    "Error sending %1 bytes to socket": "Ошибка отправки в сокет, байт: %1",
    "Request text: %1": "Текст запроса: %1",
    "Incorrect query text": "Неверный текст запроса",
    "Thread %1 is already in progress, operation canceled": "Поток %1 уже выполняется, операция отменена",
    "Process completed with error: %1": "Процесс завершился с ошибкой: %1",
    "Failed to start process": "Не удалось запустить процесс",
    "Process completed with error or timed out": "Процесс завершился с ошибкой или по тайм-ауту",
    "Process ended unexpectedly": "Процесс неожиданно завершился",
    "The result of executing command:%1%2": "Результат выполнения команды:%1%2",
    "Failed to start the UDP server: %1": "Не удалось запустить UDP-сервер: %1",
    "UDP server is running on port %1": "UDP-сервер запущен на порту %1",
    "Received via UDP: %1": "Получено по UDP: %1",
    "Failed to send an echo datagram to host %1 on port %2": "Не удалось отправить эхо-датаграмму узлу %1 на порт %2",
    "Incorrect server port, using the default port %1": "Неверный порт сервера, используется порт по умолчанию %1",
    "UDP server stopped on port %1": "UDP-сервер остановлен на порту %1",
    "TCP server stopped on port %1": "TCP-сервер остановлен на порту %1",
    "Failed to get values of RAM parameters": "Не удалось получить значения параметров оперативной памяти",
    " Error detecting CPU load value": " Ошибка определения загрузки процессора",
    " Disk detection error": " Ошибка обнаружения дисков",
    " No access to the device or the device is missing ": " Нет доступа к устройству или устройство отсутствует ",
    "Error getting disk information": "Ошибка получения информации о дисках",
    " Error detecting directory size": " Ошибка определения размера каталога",
    "Changing the settings remotely is disabled on this host": "Удалённое изменение настроек на этом узле отключено",
    "Actions are disabled on this host": "Действия на этом узле отключены",
    "Client %1 does not read its replies, connection closed": "Клиент %1 не читает ответы, соединение закрыто",
    "Process completed with error: %1: %2": "Процесс завершился с ошибкой: %1: %2",
    "Error creating script file": "Ошибка создания файла сценария",
    "No script file or access denied": "Файл сценария отсутствует или доступ запрещён",
    "Параметр не найден.": "Параметр не найден.",
    "S.M.A.R.T.(SMT) Error: ": "S.M.A.R.T.(SMT) Ошибка: ",
    "S.M.A.R.T.(%1) Error: ": "S.M.A.R.T.(%1) Ошибка: ",
    "Attributes not found": "Атрибуты не найдены",
    ": parameter not found": ": параметр не найден",
    "IPMITool Error: %1": "Ошибка IPMITool: %1",
    "The result of executing command error:%1%2": "Ошибки выполнения команды:%1%2",
    "Raw password: %1": "Пароль в полученном виде: %1",
    "decodePassword: %1": "Расшифрованный пароль: %1",
}

ts = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("hostalyxd_ru.ts"))
text = ts.read_text(encoding="utf-8")
missing = []

def fill(match):
    source = unescape(match.group(1))
    if source in RU:
        return f"<source>{match.group(1)}</source>\n        <translation>{escape(RU[source])}</translation>"
    missing.append(source)
    return match.group(0)

text = re.sub(r'<source>([^<]*)</source>\s*<translation type="unfinished"></translation>', fill, text, flags=re.S)
ts.write_text(text, encoding="utf-8")
for source in missing:
    print("no translation:", source)
sys.exit(1 if missing else 0)

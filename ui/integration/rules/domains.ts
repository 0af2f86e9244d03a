// Website domains of rules and of the browser in front. The URL parser gives internationalised
// names in their ASCII (punycode) form, so a rule typed in Unicode and a domain reported in
// punycode (or the other way round) compare equal once both sides went through it.
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

export function normalizeWebsiteDomain(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return null;
  const candidate = SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  let host: string;
  try {
    host = new URL(candidate).hostname;
  } catch {
    return null;
  }
  host = host.trim().toLowerCase();
  if (host === "" || !host.includes(".") || /\s/.test(host)) return null;
  return host;
}

// The same domain or any subdomain of the rule's domain; never a longer name that merely ends
// with the same letters.
export function websiteDomainMatches(domain: string | null | undefined, ruleDomain: string | null | undefined): boolean {
  const site = normalizeWebsiteDomain(domain);
  const rule = normalizeWebsiteDomain(ruleDomain);
  if (site === null || rule === null) return false;
  return site === rule || site.endsWith(`.${rule}`);
}

// LoadingCard: three pulsing dots while nothing is known yet.
import { EdgeRing } from './decor';

export function LoadingCard({ label }: { label: string }) {
  return (
    <div class="loading-card" role="status" aria-label={label}>
      <EdgeRing round />
      <span class="loading-dot" aria-hidden="true" />
      <span class="loading-dot" aria-hidden="true" />
      <span class="loading-dot" aria-hidden="true" />
    </div>
  );
}
